// vputool: the maker's tool for publishing releases of the handheld edition's installer
// packages. One command a run; "vputool help" lists them, "vputool COMMAND --help" explains one.
#include <cstdio>
#include <cstring>

#include "tools/vputool/commands.h"
#include "vpu/md5.h"

namespace vputool {

namespace {

struct Command {
    const char* name;
    const char* usage;
    const char* help;
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"keygen", "keygen [--kind dsa|ed25519] [--force] PRIVATE.pem PUBLIC.pem",
     "Makes a DSA key pair (1024-bit p, 160-bit q), or with --kind ed25519 an Ed25519 one. The\n"
     "private key is written as PKCS#8 PEM readable by its owner only; the public key as a PEM\n"
     "SubjectPublicKeyInfo, the form the build compiles in (VPU_PUBLIC_KEY, DSA) and roots name.\n"
     "Existing files are kept unless --force is given.\n",
     RunKeygen},
    {"sign", "sign [--key PRIVATE.pem] --kind binary|text|digest FILE",
     "Appends a signature block to FILE (the file is replaced as a whole).\n"
     "  binary  DSA over the MD5 of the whole file: 40 bytes r,s then \"QDXSignd\" (packages).\n"
     "  text    DSA over the MD5 of the text without bytes outside 0x20-0x7F, as a line of\n"
     "          hexadecimal digits between two \"QDXSignA\" markers (texts whose line ends\n"
     "          may be converted; installers take no servers.def or note so). The text may hold only [group] headers, key=value\n"
     "          lines, comments and blank lines of bytes 0x20-0x7F, with tabs only at a line's\n"
     "          ends or beside the '=': tabs and line ends go unsigned, so the installer takes\n"
     "          no text whose reading an inserted one could change.\n"
     "  digest  that text MD5 alone between two \"QDX_MD5a\" markers; needs no key\n"
     "          (servers_mirror.def).\n"
     "Text kinds end the text with CR LF first, so the block never joins the last line.\n",
     RunSign},
    {"verify", "verify [--key PUBLIC.pem] [--root ROOT.vpu]... [--role ROLE] --kind signed|binary|digest|any FILE",
     "Checks FILE the way the installer does. Exit 0 when it passes, 1 when not. Without\n"
     "--key the key compiled into the build is used. binary takes only a block signed over\n"
     "every byte, which is what servers.def and notes (FILE.sum) get whatever kind is asked.\n"
     "With --root (given once per root, in version order from root 2) the roots are walked\n"
     "from root 1 of that key as a client walks them and FILE must be signed by a threshold of\n"
     "the newest root's release keys for ROLE (any, package, definition, list, installer;\n"
     "default any); an expired newest root fails.\n",
     RunVerify},
    {"push", "push --key PRIVATE.pem PACKAGE VERSION",
     "Prints the signed push request for PACKAGE at VERSION (hexadecimal, as in the package file\n"
     "names: 20 is version 0x20), the text that \"orlin /checkpushreq\" takes:\n"
     "PACKAGE-VERSION-SIGNATURE, the signature being the DSA signature (r, s) over the MD5 of\n"
     "PACKAGE-VERSION in 80 hexadecimal digits. The installer answers 0x20000000 when that\n"
     "version is newer than the highest package of that name in its setup folder.\n",
     RunPush},
    {"pack", "pack [--key PRIVATE.pem] INPUT... OUT.vpu | pack [--key PRIVATE.pem] --list FILES OUT.vpu",
     "Writes a full package whose content is the INPUT files laid end to end in the order\n"
     "given (one file for a setup package; the program package's files in the order and at\n"
     "the offsets of the installer's file table). Prints each input's offset, size and MD5,\n"
     "the figures of that table. --list takes the files from the listing that the build\n"
     "writes beside the table (\"OFFSET SIZE MD5 NAME PATH\" a line) and refuses files that\n"
     "no longer match it. With --key the package gets its binary signature block.\n",
     RunPack},
    {"diff", "diff --key PRIVATE.pem [--passes N] [--quiet] OLD.vpu NEW.vpu OUT.vpu",
     "Writes the difference package that turns the full package OLD.vpu into NEW.vpu.\n"
     "NEW.vpu must carry a binary signature by this key (vputool pack --key); the difference\n"
     "carries that signature for the rebuilt file, so the installer's rebuild equals NEW.vpu\n"
     "byte for byte. The script is checked by the installer's own interpreter before it is\n"
     "written, and the difference package is signed with the key. --passes N (0 to 4, default\n"
     "0) adds N optimal parses after the greedy one: each takes about as long again and may\n"
     "save a few percent of the difference.\n",
     RunDiff},
    {"apply", "apply [--key PUBLIC.pem] [--content] OLD.vpu DIFF.vpu OUT.vpu",
     "Rebuilds the new full package from OLD.vpu and DIFF.vpu exactly as the installer does\n"
     "and keeps it only when it passes the signature check (build key unless --key).\n"
     "With --content OLD and OUT are plain content (the package's decompressed bytes): the\n"
     "difference package is checked and its script alone is run.\n",
     RunApply},
    {"product", "product --key PRIVATE.pem DESCRIPTION OUT.vpu",
     "Writes a signed product definition (prod-<code>.vpu) from a description:\n"
     "  forbid BUILD...                   installer builds that must not stay installed\n"
     "  part TYPE NAME VERSION [FILE]     newest version of a part; FILE is its signed part\n"
     "                                    file, whose size, time and signature are taken;\n"
     "                                    or give length=N time=N signature=HEX80\n"
     "  chunk TAG [HEX]                   an extra chunk (in the last part, or at the top\n"
     "                                    level after 'end')\n"
     "  end                               closes a part\n",
     RunProduct},
    {"part", "part --key PRIVATE.pem DESCRIPTION OUT.vpu",
     "Writes a signed part file (part-<name>-<hex version>.vpu) from a description:\n"
     "  package NAME                      one package record\n"
     "  full VERSION FILE                 newest version; FILE is its signed full package\n"
     "                                    (size and signature taken), or size=N signature=HEX80\n"
     "  diff VERSION FILE                 an older version and the difference package from it\n"
     "                                    to the version of the line before (or size=N)\n"
     "  chunk TAG [HEX]                   an extra chunk in the package record\n"
     "  end                               closes a package\n",
     RunPart},
    {"servers", "servers [--key PRIVATE.pem] [--kind binary|digest] DESCRIPTION OUT",
     "Writes a server definition file (INI, CR LF) and signs it over every byte (binary, the\n"
     "default; digest writes an unsigned mirror list, which the installer does not use).\n"
     "Description:\n"
     "  maintenance 0|1\n"
     "  server NAME URL [stats=URL] [products=CODE,CODE] [available=0|1]\n",
     RunServers},
    {"stamp", "stamp [--time SECONDS] FILE",
     "Writes FILE.stamp holding the file's version time in decimal seconds since 1970: the\n"
     "file's modification time, or SECONDS (which also becomes the file's time).\n",
     RunStamp},
    {"note", "note --key PRIVATE.pem [--build N] [--product CODE] FILE",
     "Writes FILE.sum, the signed permanent-patch note that declares the locally patched FILE\n"
     "current: group [PermaPatch] with Build (default 3), MD5 of FILE and Product (default\n"
     "av_pda_palm), signed over every byte.\n",
     RunNote},
    {"tree", "tree --key PRIVATE.pem [--keep K] [--any-program-package] DESCRIPTION OUTDIR",
     "Writes a whole download server tree: servers.def and prod-<code>.vpu with stamps, one\n"
     "part file a part, the full package of every version and the difference packages\n"
     "between consecutive versions. File names are lower case. Description:\n"
     "  product CODE                      product code (default av_pda_palm)\n"
     "  time SECONDS                      time of every file and stamp (default now)\n"
     "  maintenance 0|1\n"
     "  server NAME URL [stats=URL] [products=LIST] [available=0|1]\n"
     "  forbid BUILD...\n"
     "  part TYPE NAME VERSION            a part: type program, vps, news, setup or npd; the\n"
     "                                    name begins with the type's prefix (prg_, vps, news,\n"
     "                                    setup, npd) and holds no '-'\n"
     "                                    (names hold no control byte, '\\', '/', ':' or \"..\")\n"
     "  package NAME [fulls=all|newest]   a package of the last part: vantry_av_pda_palm,\n"
     "                                    orlin (one file each) or av_pda_palm; fulls=newest\n"
     "                                    publishes only the newest full package\n"
     "  version VERSION INPUT...          content of one version: the INPUT files end to end\n"
     "  version VERSION list=FILES        or the files of a build's file-table listing\n"
     "Paths are relative to the description's folder; a '#' that begins a word starts a\n"
     "comment (one inside a word, as in a URL, is kept); numbers are decimal or\n"
     "0x-hexadecimal. The three packages must all be there, as the installer needs them.\n"
     "--keep K publishes the K newest versions of each package. servers.def is signed over\n"
     "every byte (README.md says why). With 'time' the same description and\n"
     "inputs give the same tree, byte for byte.\n"
     "The tool refuses a release that the installer it carries (the newest version of package\n"
     "orlin, a Windows program) would refuse on every machine: one built with another public\n"
     "key than PRIVATE.pem's (build the programs with it: make all KEYS=FOLDER), or a newest\n"
     "program package without every file of that installer's file table at its place and with\n"
     "its MD5 (give the build's listing, list=build/win32/generated/av_pda_palm.files).\n"
     "--any-program-package leaves out the second check, to publish a package the installer\n"
     "must refuse.\n",
     RunTree},
    {"publish", "publish --key PRIVATE.pem --from PREVIOUS_TREE [--keep K] [--any-program-package] DESCRIPTION OUTDIR",
     "Writes the next release's tree (description as for tree) over the previous release's\n"
     "published tree, whose files must pass the signed check with this key. Files whose\n"
     "content did not change keep their bytes, signature, time and stamp, so clients fetch\n"
     "nothing they already hold. Versions the description leaves out are taken from the\n"
     "previous tree; a version it gives again must have the content published before. The\n"
     "differences lead from every kept version to the next newer one, up to the newest.\n"
     "--keep K keeps the K newest versions of each package and leaves older files out.\n"
     "OUTDIR may be PREVIOUS_TREE itself: then the files the new tree no longer holds are\n"
     "removed from it. Every file goes to a fresh temporary name and is renamed into place, in\n"
     "the order that keeps the tree whole for its readers: packages, part files, the product\n"
     "definition and servers.def, the stamps, then removals. Copy a tree to mirrors in that\n"
     "order too (README.md shows the rsync commands).\n",
     RunPublish},
    {"setup", "setup --key PRIVATE.pem --kind web|offline --stub SFX.exe [--cert CERT.pem --cert-key KEY.pem [--time SECONDS]] TREE OUT.exe",
     "Writes the self-extracting setup of a published tree: the stub program SFX.exe with the\n"
     "installer (from the tree's newest orlin package) and the signed servers.def appended.\n"
     "  web      fetches everything else from the servers (orlin /forceinstall /sfxstorage)\n"
     "  offline  carries the product definition, the part files and the full packages too,\n"
     "           among them av_pda_palm-1.vpu, and installs without a network (orlin /sfx)\n"
     "Every file taken from TREE must pass the signed check with this key. The whole setup gets\n"
     "a binary signature block, which the stub checks before it starts anything; with --cert\n"
     "it also gets an Authenticode signature (osslsigncode), as sign-program does, whose signing\n"
     "time is SECONDS or else the time of the newest file carried: the same tree gives the same\n"
     "setup, byte for byte. No time-stamp authority is asked.\n",
     RunSetup},
    {"root", "root --previous ROOT|builtin|DSA_PUBLIC.pem [--version N] --expires YYYY-MM-DD --root-key PUBLIC.pem... [--root-threshold N] --release-key PUBLIC.pem... [--release-threshold N] [--timestamp-key PUBLIC.pem] --sign PRIVATE.pem... OUT",
     "Makes root of trust N+1 after the previous root (a root file; builtin or a DSA public key:\n"
     "root 1, which holds that DSA key as root and release key). Each --root-key, --release-key\n"
     "and --sign is given once per key; thresholds default to 1. The root is signed by every\n"
     "--sign key: a threshold of the previous root's root keys and of its own must be among them,\n"
     "else the tool refuses, as clients would, and so for an expiry already past. Publish it\n"
     "with tree, publish or setup --root; README.md walks through retiring a key.\n",
     RunRoot},
    {"timestamp", "timestamp --key TIMESTAMP.pem --expires +DAYS|YYYY-MM-DD DEFINITION OUT",
     "Writes the timestamp file (publish it as timestamp.vpu beside the definition) that names\n"
     "the MD5 of DEFINITION (the tree's prod-<code>.vpu) until the expiry, signed by the Ed25519\n"
     "timestamp key of the newest root. Clients whose root names a timestamp key install nothing\n"
     "without a current one: renew it every few days, and with every release.\n",
     RunTimestamp},
    {"sign-program", "sign-program --key PRIVATE.pem [--cert CERT.pem --cert-key KEY.pem] [--description TEXT] [--time SECONDS] FILE",
     "Signs a 32-bit Windows program or library in place: a binary signature block and, with\n"
     "--cert, an Authenticode signature by osslsigncode whose certificate table follows the\n"
     "block. The block covers the header as it reads with the table in place; the header\n"
     "checksum stays 0, as the linker writes it. The Authenticode signing time is SECONDS, else\n"
     "SOURCE_DATE_EPOCH, else the file's modification time, so that signing is reproducible;\n"
     "no time-stamp authority is asked.\n",
     RunSignProgram},
};

const Command* FindCommand(const char* name)
{
    for (const Command& c : kCommands)
        if (strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

void PrintOverview(FILE* f)
{
    fprintf(f, "usage: vputool COMMAND [OPTIONS] ARGS   (vputool help COMMAND for details)\n\n");
    for (const Command& c : kCommands)
        fprintf(f, "  vputool %s\n", c.usage);
    fprintf(f, "\nExit code 0 on success, 1 on failure, 2 on wrong usage.\n");
}

void PrintHelp(const Command& c)
{
    printf("usage: vputool %s\n\n%s", c.usage, c.help);
}

// Set once a command's usage line was printed for a wrong use, so that main prints it only
// for the wrong uses a command reports without it (an option without its value).
bool usagePrinted = false;

}  // namespace

int UsageError(const char* command, const char* message)
{
    fprintf(stderr, "vputool: %s\n", message);
    if (const Command* c = FindCommand(command)) {
        fprintf(stderr, "usage: vputool %s\n", c->usage);
        usagePrinted = true;
    }
    return kExitUsage;
}

}  // namespace vputool

int main(int argc, char** argv)
{
    using namespace vputool;
    if (argc < 2) {
        PrintOverview(stderr);
        return kExitUsage;
    }
    const char* name = argv[1];
    if (strcmp(name, "help") == 0 || strcmp(name, "--help") == 0 || strcmp(name, "-h") == 0) {
        if (argc > 2) {
            const Command* c = FindCommand(argv[2]);
            if (!c) {
                fprintf(stderr, "vputool: unknown command '%s'\n", argv[2]);
                return kExitUsage;
            }
            PrintHelp(*c);
        } else {
            PrintOverview(stdout);
        }
        return kExitOk;
    }
    const Command* c = FindCommand(name);
    if (!c) {
        fprintf(stderr, "vputool: unknown command '%s'\n", name);
        PrintOverview(stderr);
        return kExitUsage;
    }
    for (int i = 2; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            PrintHelp(*c);
            return kExitOk;
        }
    int rc = c->run(argc - 2, argv + 2);
    if (rc == kExitUsage && !usagePrinted)
        fprintf(stderr, "usage: vputool %s\n", c->usage);
    return rc;
}
