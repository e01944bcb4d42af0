// Test program: adds a certificate authority (a DER file) to the machine's trusted root
// store of the prefix, as an administrator would, so that the system library accepts the
// test servers' certificates.
//
//   trust_root FILE.der
// Prints "trusted" and exits 0, or prints the error and exits with it.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: trust_root FILE.der\n");
        return 87;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        printf("cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<unsigned char> der;
    unsigned char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        der.insert(der.end(), block, block + n);
    fclose(f);
    if (!CertAddEncodedCertificateToSystemStoreA("ROOT", der.data(), (DWORD)der.size())) {
        DWORD e = GetLastError();
        printf("error %lu\n", (unsigned long)e);
        return e ? (int)e : 1;
    }
    printf("trusted\n");
    return 0;
}
