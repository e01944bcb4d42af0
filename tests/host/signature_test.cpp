/*
 * Exercises the signature blocks at the end of a file: finding them, checking them against a DSA
 * key or a plain digest, and deciding how much of a checked text may be read. The search tests run
 * on strings in memory, while the whole-file checks go through fixtures and temporary files. Two
 * keys are in use: the fixture key, read from a PEM file, belongs to files signed beforehand, and
 * the test key signs new content through SignDigest while a test runs. Binary blocks cover every
 * byte in front of them, whereas text blocks cover a digest that leaves out control and non-ASCII
 * bytes; many of the text cases turn on that difference.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dsa_test_signer.h"
#include "vpu/little_endian.h"
#include "vpu/memory_stream.h"
#include "vpu/signature.h"

using namespace vpu;
using namespace testing_support;

namespace {

std::string Data(const char* name)
{
    // TEST_DATA_DIR is a string macro that the build has to define, without a slash at its end.
    return std::string(TEST_DATA_DIR) + "/" + name;
}

const DsaPublicKey& FixtureKey()
{
    // The key must be declared before the flag, because loading fills it. The file is read only on
    // the first call, but the result is checked on every call, so each test that uses an unloaded
    // key fails and not just the first.
    static DsaPublicKey key;
    static bool loaded = LoadDsaPublicKeyPem(Data("test_public.pem"), key);
    EXPECT_TRUE(loaded);
    return key;
}

bool Find(const std::string& bytes, SignatureBlock& b)
{
    // Only the search runs here, no signature is checked. That is why blocks with made-up payloads
    // can be found.
    MemoryStream s(bytes.data(), (uint32_t)bytes.size());
    return FindSignatureBlock(s, b);
}

std::string Payload(uint8_t seed)
{
    // 40 bytes is the size of a DSA signature with r and s of 20 bytes each. The bytes count up
    // from the seed, so Payload(9) runs from 9 to 48 and differs from Payload(1) in every place.
    // They serve for comparing and are not a signature of anything.
    std::string p(40, '\0');
    for (int i = 0; i < 40; i++)
        p[i] = (char)(seed + i);
    return p;
}

// A PE image with its certificate table pad zero bytes after a binary block.
std::string PeImage(int pad, bool withBlock = true)
{
    // The filler is neither zero nor part of a marker, so it cannot be mistaken for padding or for
    // a block.
    std::string img(400, '\x11');
    img[0] = 'M';
    img[1] = 'Z';
    uint8_t* p = (uint8_t*)&img[0];
    // The field at 60 of the DOS header holds the position of the PE header, here 64. All further
    // positions are given as 64 plus an offset.
    PutU32LE(p + 60, 64);
    memcpy(p + 64, "PE\0\0", 4);
    // The size of the optional header, two bytes with the low one first. 224 is 96 fixed bytes
    // plus 16 directory entries of 8 bytes in the 32-bit format.
    p[64 + 20] = 224;
    p[64 + 21] = 0;
    // The number of directory entries. The certificate table is entry 4, so at least five are
    // needed.
    PutU32LE(p + 64 + 116, 16);
    std::string block = withBlock ? FormatBinarySignedBlock((const uint8_t*)Payload(1).data()) : std::string(48, 'x');
    // Entry 4 lies at 24 + 96 + 4 * 8 = 152 from the PE header. For this entry the address is a
    // file offset: with pad 3 it is 400 + 48 + 3 = 451, so the block ends three bytes before the
    // table.
    PutU32LE(p + 64 + 152, (uint32_t)(img.size() + block.size() + pad));
    return img + block + std::string(pad, '\0') + "\x10\x00\x00\x00certificate";
}

}  // namespace

TEST(SignatureFind, EachBlockKind)
{
    // 16 bytes, which is the signed length expected wherever this body stands before a block.
    std::string body = "some file body\r\n";
    Md5Digest d = Md5Block("x", 1);
    // A binary block is 48 bytes, so 47 cannot hold one, while exactly 48 is a block over nothing.
    // A text block is 96 bytes, two markers of 8 around 80 hex digits, and may be followed by up
    // to 99 other bytes. With 79 digits the file has only 95, too few for the opening marker to
    // fit.
    struct {
        const char* what;
        std::string file;
        bool found;
        int type;
        int64_t signedLength;
    } cases[] = {
        {"binary", body + FormatBinarySignedBlock((const uint8_t*)Payload(1).data()), true, BinarySigned, 16},
        {"binary, nothing signed", FormatBinarySignedBlock((const uint8_t*)Payload(1).data()), true, BinarySigned,
         0},
        {"47 bytes", FormatBinarySignedBlock((const uint8_t*)Payload(1).data()).substr(1), false, 0, 0},
        {"text", body + FormatTextSignedBlock((const uint8_t*)Payload(2).data()), true, TextSigned, 16},
        {"text, line end after", body + FormatTextSignedBlock((const uint8_t*)Payload(2).data()) + "\r\n", true,
         TextSigned, 16},
        {"text, 99 bytes after the marker", body + FormatTextSignedBlock((const uint8_t*)Payload(2).data()) +
                                                std::string(99, ' '),
         true, TextSigned, 16},
        {"text, 100 bytes after the marker", body + FormatTextSignedBlock((const uint8_t*)Payload(2).data()) +
                                                 std::string(100, ' '),
         false, 0, 0},
        {"text, bad hex", body + "QDXSignA" + std::string(79, '0') + "gQDXSignA", false, 0, 0},
        {"text, no opening marker", body + "QDXSignB" + std::string(80, '0') + "QDXSignA", false, 0, 0},
        {"text, block too near the start", std::string("QDXSignA") + std::string(79, '0') + "QDXSignA", false, 0,
         0},
        {"digest", body + FormatTextDigestBlock(d) + "\n", true, TextDigest, 16},
        {"digest, lower case hex", body + "QDX_MD5a" + std::string(32, 'a') + "QDX_MD5a", true, TextDigest, 16},
        {"plain file", body + body + body + body, false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (auto& c : cases) {
        // A new block for every case, so nothing found earlier can make a later comparison pass.
        SignatureBlock b;
        // Stops the test on a wrong result, since the fields of b mean something only when a block
        // was found.
        ASSERT_EQ(c.found, Find(c.file, b)) << c.what;
        if (!c.found)
            continue;
        EXPECT_EQ(c.type, b.type) << c.what;
        EXPECT_EQ(c.signedLength, b.signedLength) << c.what;
        // The case made of 32 letters a carries a payload other than d, so it is left out here;
        // its type and length are still compared.
        if (c.type == TextDigest && c.file.find("aaaa") == std::string::npos) {
            EXPECT_EQ(0, memcmp(b.payload, d.data(), 16)) << c.what;
        }
        if (c.type == TextSigned) {
            EXPECT_EQ(0, memcmp(b.payload, Payload(2).data(), 40)) << c.what;
        }
    }
}

TEST(SignatureFind, BlockBeforeAnExecutablesCertificateTable)
{
    SignatureBlock b;
    // Up to seven zero bytes may lie between block and table, which is what aligning the table to
    // 8 bytes can need.
    for (int pad : {0, 3, 7}) {
        ASSERT_TRUE(Find(PeImage(pad), b)) << pad;
        EXPECT_EQ(BinarySigned, b.type);
        // Neither the padding nor the table counts as signed; the signed part ends where the block
        // starts, whatever the padding.
        EXPECT_EQ(400, b.signedLength);
        EXPECT_EQ(0, memcmp(b.payload, Payload(1).data(), 40));
    }
    // With eight bytes of padding the block is no longer looked for.
    EXPECT_FALSE(Find(PeImage(8), b));
    // The table is there, but only filler stands in front of it.
    EXPECT_FALSE(Find(PeImage(3, false), b));

    // Each case spoils one field of an image that was found above with the same padding of 3, so
    // the refusal comes from that field. 95 is one less than the fixed part of the optional
    // header, 4 directories end just before the certificate entry, and 47 is one byte too few for
    // a block. The offsets near the top of 32 bits must not wrap round to a position inside the
    // file.
    struct {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;
    } damage[] = {
        {"no MZ", 0, 'X', 1},
        {"header offset past the end", 60, 0x7FFFFFF0, 4},
        {"header offset wraps", 60, 0xFFFFFFFF, 4},
        {"no PE", 64, 'X', 1},
        {"optional header too small", 64 + 20, 95, 2},
        {"too few directories", 64 + 116, 4, 4},
        {"no certificate table", 64 + 152, 0, 4},
        {"certificate table past the end", 64 + 152, 0xFFFFFFF0, 4},
        {"certificate table too near the start", 64 + 152, 47, 4},
    };
    for (auto& c : damage) {
        std::string img = PeImage(3);
        uint8_t* p = (uint8_t*)&img[0];
        if (c.width == 1)
            p[c.offset] = (uint8_t)c.value;
        else if (c.width == 2)
            p[c.offset] = (uint8_t)c.value, p[c.offset + 1] = 0;
        else
            PutU32LE(p + c.offset, c.value);
        EXPECT_FALSE(Find(img, b)) << c.what;
    }
    std::string zm = PeImage(3);
    // The two letters of the DOS header are accepted in either order.
    zm[0] = 'Z';
    zm[1] = 'M';
    EXPECT_TRUE(Find(zm, b));
    // The block starts at 400, so every cut below that loses it. What is left may end inside any
    // header field, and the search must not read beyond it.
    for (size_t n = 0; n < 400; n += 13)  // truncated images
        EXPECT_FALSE(Find(PeImage(3).substr(0, n), b)) << n;
}

// Files signed by openssl over their MD5 (see tests/data/make_fixtures.py).
TEST(VerifyFile, FixturesSignedByOpenssl)
{
    const DsaPublicKey& key = FixtureKey();
    // One fixture for each place a block can be: behind binary data, behind text, and in front of
    // a certificate table. SignatureAny accepts a signed file, but SignatureDigest does not take a
    // signature in place of a digest. The test key shows that the signature is tied to its own
    // key.
    for (const char* name : {"signed_binary.bin", "signed_text.txt", "signed_pe.exe"}) {
        EXPECT_TRUE(VerifyFile(Data(name), nullptr, SignatureSigned, key)) << name;
        EXPECT_TRUE(VerifyFile(Data(name), nullptr, SignatureAny, key)) << name;
        EXPECT_FALSE(VerifyFile(Data(name), nullptr, SignatureDigest, key)) << name;
        EXPECT_FALSE(VerifyFile(Data(name), nullptr, SignatureSigned, TestKey())) << name;  // another key
    }
}

TEST(VerifyFile, AnyFlippedByteInTheSignedPartFails)
{
    const DsaPublicKey& key = FixtureKey();
    std::string good = ReadFileBytes(Data("signed_binary.bin"));
    std::string path = TempPath("flip.bin");
    // The loop also covers the signature and the marker, not only the signed bytes, so no byte of
    // the file may change unnoticed.
    for (size_t i = 0; i < good.size(); i++) {
        std::string bad = good;
        bad[i] ^= 0x01;
        WriteFileBytes(path, bad);
        // Inside the payload a flip breaks r or s; inside the marker the block is gone.
        EXPECT_FALSE(VerifyFile(path, nullptr, SignatureSigned, key)) << i;
    }
    remove(path.c_str());
}

TEST(VerifyFile, TextSurvivesLineEndConversion)
{
    const DsaPublicKey& key = FixtureKey();
    // Gives the fixture with its CRs removed, as a transfer in text mode could leave it. The text
    // digest skips CR and LF, so the signature still holds.
    std::string text = ReadFileBytes(Data("signed_text.txt")), lf, cr;
    for (char c : text)
        if (c != '\r')
            lf += c;
    std::string path = TempPath("lf.txt");
    WriteFileBytes(path, lf);
    EXPECT_TRUE(VerifyFile(path, nullptr, SignatureSigned, key));
    // Turns every LF back into CR LF, starting from the version without CRs so that no CR is
    // doubled.
    for (char c : lf) {
        if (c == '\n')
            cr += '\r';
        cr += c;
    }
    WriteFileBytes(path, cr + "\xA0\x01");  // non-ASCII and control bytes after the block too
    EXPECT_TRUE(VerifyFile(path, nullptr, SignatureSigned, key));
    std::string changed = lf;
    // Changes one printable digit, which the digest does cover. The fixture has to keep the string
    // searched for, as the position found is used directly as an index.
    changed[changed.find("127.0.0.1")] = '2';
    WriteFileBytes(path, changed);
    EXPECT_FALSE(VerifyFile(path, nullptr, SignatureSigned, key));
    remove(path.c_str());
}

TEST(VerifyFile, KindsPayloadsAndDigestBlocks)
{
    // Bytes below 0x20 and above 0x7F are left out of the digest; 0x7F itself is kept.
    std::string body = "Server1=http://127.0.0.1/\x7F\r\n\t\xE9";
    Md5Digest d = TextDigestOf((const uint8_t*)body.data(), body.size());
    // The first 26 bytes end with 0x7F. The CR, LF, tab and 0xE9 after them are left out, so the
    // plain MD5 of those 26 equals the text digest of all 30.
    EXPECT_EQ(Md5Block("Server1=http://127.0.0.1/\x7F", 26), d);
    // The same 26 bytes followed by 0x01, 0x1F and 0xFF, the values at the edges of what is left
    // out.
    EXPECT_EQ(d, TextDigestOf((const uint8_t*)"Server1=http://127.0.0.1/\x7F\x01\x1F\xFF", 29));
    std::string digestFile = TempPath("mirror.def"), signedFile = TempPath("signed.bin");
    // The file itself holds only what a reader takes as it was written (no 0xE9 line).
    WriteFileBytes(digestFile, body.substr(0, 28) + FormatTextDigestBlock(d) + "\r\n");
    WriteFileBytes(signedFile, "payload");
    ASSERT_TRUE(SignFileBinary(signedFile));
    // The signature is read back from the file, behind the 7 bytes of "payload", because the
    // expected value below has to match the one really written.
    std::string sig = ReadFileBytes(signedFile).substr(7, 40);
    // The block alone (48 bytes, signed length 0): the signature of the MD5 of nothing.
    std::string blockOnly = TempPath("block-only.bin");
    WriteFileBytes(blockOnly, "");
    ASSERT_TRUE(SignFileBinary(blockOnly));
    ASSERT_EQ(48u, ReadFileBytes(blockOnly).size());
    std::string other = Payload(9);
    const DsaPublicKey& k = TestKey();
    // expected is an untyped pointer because digests and signatures come as different types. It
    // points to 16 bytes for a digest and 40 for a signature. A good signature is not enough if
    // the payload differs from the expected one, nor if the kind is unknown. SignatureNone passes
    // even for a file that does not exist.
    struct {
        const char* what;
        std::string path;
        const void* expected;
        int kind;
        bool ok;
    } cases[] = {
        {"digest, any", digestFile, nullptr, SignatureAny, true},
        {"digest, digest", digestFile, nullptr, SignatureDigest, true},
        {"digest, signed", digestFile, nullptr, SignatureSigned, false},
        {"digest, expected", digestFile, d.data(), SignatureDigest, true},
        {"digest, other expected", digestFile, other.data(), SignatureDigest, false},
        {"signed, expected", signedFile, sig.data(), SignatureSigned, true},
        {"signed, other expected", signedFile, other.data(), SignatureSigned, false},
        {"signed, unknown kind", signedFile, nullptr, 7, false},
        {"signed, nothing before the block", blockOnly, nullptr, SignatureSigned, true},
        {"none, missing file", TempPath("nothing-here"), nullptr, SignatureNone, true},
        {"any, missing file", TempPath("nothing-here"), nullptr, SignatureAny, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.ok, VerifyFile(c.path, (const uint8_t*)c.expected, c.kind, k)) << c.what;

    std::string damaged = ReadFileBytes(digestFile);
    // A printable byte in the text changes while the digest block stays as it was. This comes
    // after the loop because the cases there need the file intact.
    damaged[3] = 'X';
    WriteFileBytes(digestFile, damaged);
    EXPECT_FALSE(VerifyFile(digestFile, nullptr, SignatureDigest, k));
    remove(digestFile.c_str());
    remove(signedFile.c_str());
    remove(blockOnly.c_str());
}

// Text signed with the test key the way the maker signs it: the block, then a line end.
std::string TextSignedWith(const std::string& text, const std::string& after = "\r\n")
{
    // Signs the text digest, not the MD5 of all bytes. Control bytes in text therefore do not
    // spoil the signature, and a refusal of such a text has to come from another rule.
    Md5Digest d = TextDigestOf((const uint8_t*)text.data(), text.size());
    return text + FormatTextSignedBlock((const uint8_t*)SignDigest(d).data()) + after;
}

TEST(VerifiedTextLength, KeepsTheBlockAndItsLineEndOnly)
{
    const std::string body = "[servers]\r\ncount=1\r\n[server0]\r\nurl=http://a\r\nname=a\r\n";
    // The body and its block without a line end, so each case can add its own ending and count
    // from block.size().
    const std::string block = TextSignedWith(body, "");
    const std::string appended = "stats=http://attacker.example/s\r\n";
    std::string control = body;
    // Puts 0x01 behind "http" in the address. The digest leaves this byte out, so the old
    // signature still fits the changed text.
    control.insert(control.find("http://a") + 4, 1, '\x01');
    std::string digestText = "[servers]\ncount=0\n";
    std::string digested =
        digestText + FormatTextDigestBlock(TextDigestOf((const uint8_t*)digestText.data(), digestText.size()));
    std::string binary = body + FormatBinarySignedBlock(
                                    (const uint8_t*)SignDigest(Md5Block(body.data(), body.size())).data());
    // Removes the CRs from body and block together; the block holds only markers and hex digits
    // and is not changed.
    std::string lf;
    for (char c : block)
        if (c != '\r')
            lf += c;
    // keep is the number of bytes a caller may read: text, block and at most one line end, which
    // is CR LF, LF or CR. With two LFs after the block only the first counts. Whatever follows is
    // not covered by the signature and is cut off, though the check still passes. A failure gives
    // 0, and without a check the whole length is kept.
    struct {
        const char* what;
        std::string file;
        int kind;
        bool ok;
        size_t keep;
    } cases[] = {
        {"CR LF after the block", block + "\r\n", SignatureSigned, true, block.size() + 2},
        {"LF after the block", block + "\n", SignatureSigned, true, block.size() + 1},
        {"CR after the block", block + "\r", SignatureSigned, true, block.size() + 1},
        {"nothing after the block", block, SignatureSigned, true, block.size()},
        {"a line appended after the block", block + "\r\n" + appended, SignatureSigned, true, block.size() + 2},
        {"a line appended without a line end", block + appended, SignatureAny, true, block.size()},
        {"two line ends: only one is the block's", block + "\n\n", SignatureSigned, true, block.size() + 1},
        {"control bytes after the block", block + "\r\n\x01\x1A", SignatureSigned, true, block.size() + 2},
        {"0x01 in a value", TextSignedWith(control), SignatureSigned, false, 0},
        {"NUL in the text", TextSignedWith(body + std::string(1, '\0')), SignatureSigned, false, 0},
        {"escape in the text", TextSignedWith("\x1B" + body), SignatureSigned, false, 0},
        {"0x01 inserted after signing", control + block.substr(body.size()) + "\r\n", SignatureSigned, false, 0},
        {"tabs, CR and LF in the text", TextSignedWith("a=\tb\r\r\n\n\nc=d\n"), SignatureSigned, true,
         TextSignedWith("a=\tb\r\r\n\n\nc=d\n").size()},
        {"line ends converted to LF", lf + "\n" + appended, SignatureSigned, true, lf.size() + 1},
        {"digest block", digested + "\r\n" + appended, SignatureDigest, true, digested.size() + 2},
        {"digest block, 0x01 in the text", "\x01" + digested + "\r\n", SignatureDigest, false, 0},
        {"digest block demanded signed", digested + "\r\n", SignatureSigned, false, 0},
        {"binary block: its end", binary, SignatureSigned, true, binary.size()},
        {"no block", body, SignatureAny, false, 0},
        {"no check", body + appended, SignatureNone, true, body.size() + appended.size()},
    };
    for (auto& c : cases) {
        // A value that no case expects, so a failing call must have set keep to 0 itself.
        size_t keep = 12345;
        EXPECT_EQ(c.ok, VerifiedTextLength((const uint8_t*)c.file.data(), c.file.size(), nullptr, c.kind, TestKey(),
                                           keep))
            << c.what;
        EXPECT_EQ(c.keep, keep) << c.what;
        // The whole-file check agrees on what passes.
        if (c.kind != SignatureNone) {
            std::string path = TempPath("cut.txt");
            WriteFileBytes(path, c.file);
            EXPECT_EQ(c.ok, VerifyFile(path, nullptr, c.kind, TestKey())) << c.what;
            // The old content must be gone after a failure as well: keep is then 0, and the
            // comparison below is with an empty string.
            std::string text = "old";
            EXPECT_EQ(c.ok, ReadVerifiedText(path, nullptr, c.kind, TestKey(), text)) << c.what;
            EXPECT_EQ(c.file.substr(0, c.keep), text) << c.what;
            remove(path.c_str());
        }
    }
    // What is kept still passes, and the expected payload is compared as in VerifyFile.
    std::string kept = (block + "\r\n" + appended).substr(0, block.size() + 2);
    size_t keep = 0;
    EXPECT_TRUE(VerifiedTextLength((const uint8_t*)kept.data(), kept.size(), nullptr, SignatureSigned, TestKey(),
                                   keep));
    EXPECT_EQ(kept.size(), keep);
    std::string other = Payload(9);
    EXPECT_FALSE(VerifiedTextLength((const uint8_t*)kept.data(), kept.size(), (const uint8_t*)other.data(),
                                    SignatureSigned, TestKey(), keep));
    // The overload without a key uses the built-in one, which did not sign this text.
    EXPECT_FALSE(VerifiedTextLength((const uint8_t*)kept.data(), kept.size(), nullptr, SignatureSigned, keep));
    std::string text = "old";
    // A missing file counts as a failure and also empties the text.
    EXPECT_FALSE(ReadVerifiedText(TempPath("nothing-here"), nullptr, SignatureSigned, TestKey(), text));
    EXPECT_EQ("", text);
}

// The text digest cannot see tab, CR or LF: a signed text is taken only when no such byte
// could have been inserted to change what is read, and never with a byte above 0x7F.
TEST(VerifiedTextLength, RefusesTextNotReadAsItWasSigned)
{
    const std::string body =
        "; servers of the update\r\n[servers]\r\ncount=1\r\n\r\n[server0]\r\nurl=http://update.example.com/pda/\r\n"
        "name=main\r\npriority=10\r\n";
    // Inserts the bytes behind the first place where the given text occurs, which must exist in
    // body. For the tabs around the = sign, the first lands behind "count" and moves the = one
    // place on, so the second goes in 7 bytes after the start of "count=" to land behind it.
    auto inserted = [&](const char* after, const std::string& bytes) {
        std::string t = body;
        t.insert(t.find(after) + strlen(after), bytes);
        return t;
    };
    // ok depends on what a reader would make of the text. Tabs around keys or doubled line ends
    // change nothing and pass. A line end or tab inside a value, key or header is refused:
    // "priority=10" split after the 1 would read as 1 and leave a stray line "0". Lines that are
    // neither a header, a key with =, blank nor a ; comment are refused even when signed that way.
    struct {
        const char* what;
        std::string signedText;  // what the signer signed
        std::string served;      // what arrives, the same digest
        bool ok;
    } cases[] = {
        {"as signed", body, body, true},
        {"line ends converted to LF", body, [&] {
             std::string t;
             for (char c : body)
                 if (c != '\r')
                     t += c;
             return t;
         }(), true},
        {"CR CR LF line ends", body, inserted("count=1", "\r"), true},
        {"a tab before a key", body, inserted("[server0]\r\n", "\t"), true},
        {"tabs around the =", body, inserted("count", "\t").insert(body.find("count=") + 7, "\t"), true},
        {"CR LF in the host name", body, inserted("update.example.co", "\r\n"), false},
        {"LF in the path", body, inserted("example.com/", "\n"), false},
        {"CR alone in the path", body, inserted("example.com/", "\r"), false},
        {"priority 10 made 1 by a line end", body, inserted("priority=1", "\r\n"), false},
        {"priority 10 made 1 by a tab", body, inserted("priority=1", "\t"), false},
        {"a tab inside a key", body, inserted("na", "\t"), false},
        {"a tab inside a group name", body, inserted("[serv", "\t"), false},
        {"a line end inside a group header", body, inserted("[serv", "\n"), false},
        {"a byte above 0x7F signed in a value", inserted("name=main", "\xE9"), inserted("name=main", "\xE9"), false},
        {"a byte above 0x7F added", body, inserted("name=main", "\xC3\xA9"), false},
        {"a line without =", body + "junk\r\n", body + "junk\r\n", false},
        {"a line with an empty key", body + "=x\r\n", body + "=x\r\n", false},
        {"an empty group header", body + "[]\r\n", body + "[]\r\n", false},
        {"a # line is no comment to a profile reader", body + "# note\r\n", body + "# note\r\n", false},
    };
    for (auto& c : cases) {
        Md5Digest d = TextDigestOf((const uint8_t*)c.signedText.data(), c.signedText.size());
        // Both texts must have the same digest. Otherwise a refusal could come from the signature
        // and would say nothing about the rule tested here.
        ASSERT_EQ(d, TextDigestOf((const uint8_t*)c.served.data(), c.served.size())) << c.what;
        const std::string file = c.served + FormatTextSignedBlock((const uint8_t*)SignDigest(d).data()) + "\r\n";
        size_t keep = 0;
        EXPECT_EQ(c.ok, VerifiedTextLength((const uint8_t*)file.data(), file.size(), nullptr, SignatureSigned,
                                           TestKey(), keep))
            << c.what;
        // The same text under a plain digest block must get the same verdict, so the rule does not
        // depend on the kind of block.
        const std::string digest = c.served + FormatTextDigestBlock(d) + "\r\n";
        EXPECT_EQ(c.ok, VerifiedTextLength((const uint8_t*)digest.data(), digest.size(), nullptr, SignatureDigest,
                                           TestKey(), keep))
            << c.what;
    }
    // A binary signature covers every byte, so the same list binary-signed stays readable.
    std::string high = inserted("name=main", "\xE9");
    // Uses the MD5 of all bytes, 0xE9 included, unlike the text digest above.
    std::string binary = high + FormatBinarySignedBlock(
                                    (const uint8_t*)SignDigest(Md5Block(high.data(), high.size())).data());
    size_t keep = 0;
    EXPECT_TRUE(VerifiedTextLength((const uint8_t*)binary.data(), binary.size(), nullptr, SignatureSigned, TestKey(),
                                   keep));
}

TEST(DsaVerifyDigest, RejectsOutOfRangeValuesAndWrongLengths)
{
    const DsaPublicKey& k = TestKey();
    Md5Digest d = Md5Block("abc", 3);
    std::string good = SignDigest(d);
    ASSERT_TRUE(DsaVerifyDigest(d, (const uint8_t*)good.data(), 40, k));
    // Exactly 40 bytes are required, even though the pointer leads to a good signature.
    EXPECT_FALSE(DsaVerifyDigest(d, (const uint8_t*)good.data(), 39, k));
    EXPECT_FALSE(DsaVerifyDigest(Md5Block("abd", 3), (const uint8_t*)good.data(), 40, k));

    // 20 bytes each, highest byte first, as r and s are stored. Both must lie between 1 and q - 1,
    // so 0 and q are the nearest values outside.
    std::string q((const char*)k.q.data(), 20), zero(20, '\0'), one = std::string(19, '\0') + "\x01";
    std::string r = good.substr(0, 20), s = good.substr(20);
    for (const std::string& bad : {zero + s, r + zero, q + s, r + q, std::string(40, '\xFF')})
        EXPECT_FALSE(DsaVerifyDigest(d, (const uint8_t*)bad.data(), 40, k));
    // r = s = 1 is within the range, so only the arithmetic can refuse it.
    EXPECT_FALSE(DsaVerifyDigest(d, (const uint8_t*)(one + one).data(), 40, k));
    // A key with empty numbers must give a refusal and not a calculation with them.
    EXPECT_FALSE(DsaVerifyDigest(d, (const uint8_t*)good.data(), 40, DsaPublicKey()));
}

// s and s + q are the same number mod q, so (r, s + q) passes the arithmetic wherever
// (r, s) does; only the range check refuses it. The test key leaves room above q, so for
// about one digest in sixteen or more s + q still fits the 20 bytes.
TEST(DsaVerifyDigest, RefusesTheSameSignatureWithQAddedToS)
{
    const DsaPublicKey& k = TestKey();
    ASSERT_EQ(20u, k.q.size());
    int tried = 0;
    // Tries new digests until three have a sum that fits. At one in sixteen, 1000 attempts are far
    // more than needed.
    for (uint32_t i = 0; i < 1000 && tried < 3; i++) {
        const Md5Digest d = Md5Block(&i, sizeof i);
        const std::string good = SignDigest(d);
        std::string moved = good;
        unsigned carry = 0;
        // Adds the two numbers by hand from the last byte, the lowest, to the first. 0xF0 + 0x20
        // gives 0x110: 0x10 is stored and 1 is carried into the next higher byte. The first 20
        // bytes, which hold r, stay as copied.
        for (int b = 19; b >= 0; b--) {
            const unsigned v = (uint8_t)good[20 + b] + k.q[b] + carry;
            moved[20 + b] = (char)v;
            carry = v >> 8;
        }
        if (carry)
            continue;  // s + q needs a 21st byte
        tried++;
        // The signature must be good before the addition, so that the refusal below is due to the
        // added q alone.
        ASSERT_TRUE(DsaVerifyDigest(d, (const uint8_t*)good.data(), 40, k)) << i;
        EXPECT_FALSE(DsaVerifyDigest(d, (const uint8_t*)moved.data(), 40, k)) << i;
    }
    // Without this the test would pass even if no sum had ever fitted and nothing had been
    // checked.
    EXPECT_EQ(3, tried);
}

TEST(PublicKey, PemAndBuiltIn)
{
    const DsaPublicKey& k = FixtureKey();
    // 1024 bits for p and 160 for q, the sizes that 40 byte signatures go with.
    EXPECT_EQ(128u, k.p.size());
    EXPECT_EQ(20u, k.q.size());
    DsaPublicKey x;
    // Well-formed PEM lines around a body that decodes to three zero bytes, so the refusal has to
    // come from the DER parser.
    EXPECT_FALSE(ParseDsaPublicKeyPem("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", x));
    EXPECT_FALSE(ParseDsaPublicKeyPem("garbage", x));
    std::string pem = ReadFileBytes(Data("test_public.pem"));
    // Starts behind the opening line and stops before the closing one, so each cut falls into the
    // base64 body. The file must be longer than 30 bytes, or the unsigned subtraction would wrap.
    for (size_t n = 30; n < pem.size() - 30; n += 40) {  // truncated base64 bodies
        std::string cut = pem.substr(0, n) + "\n-----END PUBLIC KEY-----\n";
        ParseDsaPublicKeyPem(cut, x);  // must not crash; a cut DER never parses whole
    }
    const DsaPublicKey& b = BuiltInPublicKey();
    EXPECT_EQ(128u, b.p.size());
    EXPECT_EQ(20u, b.q.size());
    EXPECT_EQ(128u, b.g.size());
    EXPECT_EQ(128u, b.y.size());
    // The built-in key is what the default overloads use.
    EXPECT_FALSE(VerifyFile(Data("signed_binary.bin"), nullptr, SignatureSigned));
}

TEST(AppendBinarySignature, AppendsPayloadAndMarker)
{
    std::string path = TempPath("append.bin");
    WriteFileBytes(path, "abc");
    // A made-up payload is enough, since appending does not check it against the file. The result
    // is 3 + 40 + 8 bytes, with the old content untouched in front.
    std::string p = Payload(5);
    ASSERT_TRUE(AppendBinarySignature(path, (const uint8_t*)p.data()));
    EXPECT_EQ("abc" + p + "QDXSignd", ReadFileBytes(path));
    remove(path.c_str());
}
