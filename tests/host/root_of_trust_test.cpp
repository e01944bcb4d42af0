/*
 * Checks how trust passes from a built-in DSA key to later sets of keys, and which signatures a
 * given set accepts. The helpers make numbered Ed25519 keys, build roots from those numbers and
 * sign bytes the way a release would be signed, so a test can describe a file by its list of
 * signers. The root tests then walk served roots one version at a time, while others check
 * packages, lists and timestamps against a chosen root. The last test changes the active root,
 * which the whole process shares, and sets it back at the end.
 */
#include <gtest/gtest.h>

#include <gcrypt.h>

#include <cstring>
#include <map>

#include "dsa_test_signer.h"
#include "vpu/modern_signature.h"
#include "vpu/root_of_trust.h"
#include "vpu/signature.h"

using namespace vpu;
using namespace testing_support;

namespace {

typedef std::vector<uint8_t> Bytes;

// A throwaway Ed25519 key made by libgcrypt.
struct EdKey {
    // Owned by this struct and released by its destructor. A copy would release it a second time,
    // so keys are handed around by reference.
    gcry_sexp_t secret = nullptr;
    TrustKey key;
    ~EdKey() { gcry_sexp_release(secret); }
};

// The key for a number is made on first use and kept until the program ends, so the same number
// means the same key in every test. References stay valid while more keys are added, because a
// std::map does not move its entries.
const EdKey& Ed(int n)
{
    // libgcrypt set up before its first key, without secure memory, as the library does.
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
    static std::map<int, EdKey> keys;
    EdKey& k = keys[n];
    // Looking up a new number has just created an empty entry; a null secret marks it as still to
    // be made.
    if (!k.secret) {
        gcry_sexp_t params, pair;
        EXPECT_EQ(0u, gcry_sexp_build(&params, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))"));
        EXPECT_EQ(0u, gcry_pk_genkey(&pair, params));
        gcry_sexp_release(params);
        // The token found is a separate object, which is why pair can be released below while the
        // secret lives on.
        k.secret = gcry_sexp_find_token(pair, "private-key", 0);
        gcry_sexp_t q = gcry_sexp_find_token(pair, "q", 0);
        size_t n = 0;
        const char* bytes = gcry_sexp_nth_data(q, 1, &n);
        k.key.algorithm = AlgorithmEd25519;
        // The bytes point into q, so they are copied before q is released.
        k.key.bytes.assign(bytes, bytes + n);
        gcry_sexp_release(q);
        gcry_sexp_release(pair);
    }
    return k;
}

// Signs the message as given; the caller has already put the role into it.
Bytes EdSign(const EdKey& k, const Bytes& message)
{
    gcry_sexp_t data, sig;
    EXPECT_EQ(0u, gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                                  (int)message.size(), message.data()));
    EXPECT_EQ(0u, gcry_pk_sign(&sig, data, k.secret));
    Bytes out;
    // An Ed25519 signature is r followed by s, so the order of this list matters.
    for (const char* part : {"r", "s"}) {
        gcry_sexp_t t = gcry_sexp_find_token(sig, part, 0);
        size_t n = 0;
        const char* b = gcry_sexp_nth_data(t, 1, &n);
        out.insert(out.end(), b, b + n);
        gcry_sexp_release(t);
    }
    gcry_sexp_release(data);
    gcry_sexp_release(sig);
    return out;
}

const int kDsa = -1;  // the test DSA key in a signer list

// body, then a modern block with a signature of each Ed25519 signer, then (when the list
// holds kDsa) a DSA block over everything before it.
Bytes Sign(Bytes body, uint8_t role, const std::vector<int>& signers)
{
    // Signatures are gathered first and written as one block after the loop.
    std::vector<ModernSignature> sigs;
    bool dsa = false;
    // Taken before a block is appended, so the Ed25519 signatures cover the body and its role but
    // not one another.
    Bytes message = ModernSignedMessage(role, body.data(), body.size());
    for (int s : signers) {
        if (s == kDsa) {
            dsa = true;
            continue;
        }
        ModernSignature sig;
        sig.algorithm = AlgorithmEd25519;
        sig.keyId = Ed(s).key.Id();
        sig.signature = EdSign(Ed(s), message);
        sigs.push_back(sig);
    }
    // With kDsa as the sole signer no modern block is written, which gives a file of the older
    // form.
    if (!sigs.empty()) {
        Bytes block;
        EXPECT_TRUE(FormatModernBlock(role, sigs, block));
        body.insert(body.end(), block.begin(), block.end());
    }
    if (dsa) {
        // By now body holds the modern block as well, so the DSA signature covers it. This holds
        // wherever kDsa stands in the list: {kDsa, 1, 2} and {1, 2, kDsa} give the same layout.
        std::string payload = SignDigest(Md5Block(body.data(), body.size()));
        std::string block = FormatBinarySignedBlock((const uint8_t*)payload.data());
        body.insert(body.end(), block.begin(), block.end());
    }
    return body;
}

// The start of every walk here: version 1, with the test DSA key as its key.
TrustRoot Root1()
{
    return RootOfDsaKey(TestKey());
}

// Nothing is checked here, so the tests can also ask for impossible roots, such as a threshold
// above the number of keys. With expires left at 0 the root counts as fresh at the test's time.
TrustRoot MakeRoot(uint32_t version, std::vector<int> rootKeys, int rootThreshold, std::vector<int> releaseKeys,
                   uint64_t expires = 0)
{
    TrustRoot r;
    r.version = version;
    r.expires = expires;
    for (int k : rootKeys)
        r.rootKeys.push_back(k == kDsa ? DsaTrustKey(TestKey()) : Ed(k).key);
    for (int k : releaseKeys)
        r.releaseKeys.push_back(k == kDsa ? DsaTrustKey(TestKey()) : Ed(k).key);
    r.rootThreshold = (uint8_t)rootThreshold;
    r.releaseThreshold = 1;
    return r;
}

Bytes RootFile(const TrustRoot& r, const std::vector<int>& signers)
{
    return Sign(FormatRootBody(r), RoleRoot, signers);
}

// Keys: 1-3 root keys of root 2 (threshold 2), 4 its release key; 5-6 root keys of root 3
// (threshold 2), 7 its release key.
const TrustRoot& Root2() { static TrustRoot r = MakeRoot(2, {1, 2, 3}, 2, {4}); return r; }
const TrustRoot& Root3() { static TrustRoot r = MakeRoot(3, {5, 6}, 2, {7}); return r; }

// A fixed time keeps the results independent of the day the test runs.
const uint64_t kNow = 1800000000;  // 2027

struct Sequence {
    const char* name;
    // A version that is not in the map stands for a file the server does not have.
    std::map<uint32_t, Bytes> served;  // root-N.vpu on the server
    int maxSteps;
    uint32_t newest;
    int stop;
    int refusal;
    bool fresh;  // the newest root has not expired
};

std::vector<Sequence> Sequences()
{
    // A new root needs enough signatures from the root before it and from its own keys. Root 2 has
    // the DSA key for root 1, and keys 1 and 2 for its own threshold of 2.
    Bytes r2 = RootFile(Root2(), {kDsa, 1, 2});
    // Keys 1 and 3 meet the threshold of root 2, and 5 and 6 that of root 3.
    Bytes r3 = RootFile(Root3(), {1, 3, 5, 6});
    std::vector<Sequence> s;
    s.push_back({"two rotations walked one by one", {{2, r2}, {3, r3}}, kRootStepsPerRun, 3, WalkUpToDate, RootTaken,
                 true});
    // The old key approves, but none of root 2's own keys has signed, so the refusal names the own
    // keys.
    s.push_back({"signed only by the old key", {{2, RootFile(Root2(), {kDsa})}}, 16, 1, WalkRefused, RootOwnKeys, true});
    s.push_back({"signed only by the new keys", {{2, RootFile(Root2(), {1, 2, 3})}}, 16, 1, WalkRefused,
                 RootPreviousKeys, true});
    // The block holds two signatures, but both are of key 1, which makes one of the two keys
    // needed.
    s.push_back({"one new key signing twice counts once", {{2, RootFile(Root2(), {kDsa, 1, 1})}}, 16, 1, WalkRefused,
                 RootOwnKeys, true});
    // Key 1 alone is below root 2's threshold of 2, although root 3's own keys are complete. The
    // walk keeps root 2, which it had already taken.
    s.push_back({"root 3 signed by one key of root 2", {{2, r2}, {3, RootFile(Root3(), {1, 5, 6})}}, 16, 2,
                 WalkRefused, RootPreviousKeys, true});
    // The walk asks for version 2 first and finds nothing, so it ends without a refusal and never
    // reaches root 3.
    s.push_back({"a gap stops the walk", {{3, r3}}, 16, 1, WalkUpToDate, RootTaken, true});
    s.push_back({"an older root served as the next one", {{2, r2}, {3, r2}}, 16, 2, WalkRefused, RootWrongVersion,
                 true});
    Bytes big = FormatRootBody(Root2());
    // Padded to one byte over the limit, and unsigned too; the expected refusal is the one for
    // size.
    big.resize(kRootSizeLimit + 1, 0);
    s.push_back({"an oversized root", {{2, big}}, 16, 1, WalkRefused, RootTooLarge, true});
    // Root 3 is there and valid, but one step is used up by root 2, so a later run has to go on
    // from there.
    s.push_back({"a bounded number of steps a run", {{2, r2}, {3, r3}}, 1, 2, WalkStepLimit, RootTaken, true});
    Bytes damaged = r2;
    // The keys of both roots fail here, and the expected refusal is the one for the previous
    // root's keys.
    damaged[14] ^= 1;  // the expiry: no signature holds
    s.push_back({"a damaged root", {{2, damaged}}, 16, 1, WalkRefused, RootPreviousKeys, true});
    // Expired one second before the test's time.
    TrustRoot expired2 = MakeRoot(2, {1, 2, 3}, 2, {4}, kNow - 1);
    s.push_back({"an expired newest root is taken but not fresh", {{2, RootFile(expired2, {kDsa, 1, 2})}}, 16, 2,
                 WalkUpToDate, RootTaken, false});
    // Expiry does not stop the walk: root 2 is needed to approve root 3, and freshness is judged
    // on the newest root alone.
    s.push_back({"an expired root on the way is walked",
                 {{2, RootFile(expired2, {kDsa, 1, 2})}, {3, r3}}, 16, 3, WalkUpToDate, RootTaken, true});
    return s;
}

TEST(RootOfTrust, WalksTheTableOfRootSequences)
{
    for (const Sequence& c : Sequences()) {
        RootWalk walk = WalkRoots(Root1(), [&](uint32_t v, Bytes& bytes) {
            auto it = c.served.find(v);
            // Returning false tells the walk that there is no root of this version, which is
            // different from serving bad bytes.
            if (it == c.served.end())
                return false;
            bytes = it->second;
            return true;
        }, c.maxSteps);
        EXPECT_EQ(c.newest, walk.newest.version) << c.name;
        EXPECT_EQ(c.stop, walk.stop) << c.name;
        EXPECT_EQ(c.refusal, walk.refusal) << c.name;
        // The walk starts at version 1 and goes up by one, so reaching version 3 means two roots
        // were taken.
        EXPECT_EQ(c.newest - 1, walk.taken.size()) << c.name;
        EXPECT_EQ(c.fresh, RootFresh(walk.newest, kNow)) << c.name;
    }
}

TEST(RootOfTrust, ReleaseKeysOfTheNewestRootDecide)
{
    Bytes content = {'f', 'u', 'l', 'l', ' ', 'p', 'a', 'c', 'k', 'a', 'g', 'e'};
    Bytes bridge = Sign(content, RolePackage, {4, kDsa});
    Bytes oldOnly = Sign(content, RolePackage, {kDsa});
    Bytes newOnly = Sign(content, RolePackage, {4});
    Bytes rootKeyOnly = Sign(content, RolePackage, {1});
    // The table refers to the signed files above rather than copying them, so they must stay in
    // scope while it is used.
    struct { const char* name; const TrustRoot root; const Bytes& file; uint8_t role; bool passes; } cases[] = {
        {"root 1 takes the DSA key", Root1(), oldOnly, RolePackage, true},
        {"root 1 takes the bridge", Root1(), bridge, RolePackage, true},
        {"root 1 refuses the new key alone", Root1(), newOnly, RolePackage, false},
        {"root 2 takes the bridge", Root2(), bridge, RolePackage, true},
        {"root 2 takes the new release key", Root2(), newOnly, RolePackage, true},
        {"root 2 refuses the retired DSA key", Root2(), oldOnly, RolePackage, false},
        {"a root key does not sign releases", Root2(), rootKeyOnly, RolePackage, false},
        {"a package signature is no definition's", Root2(), newOnly, RoleDefinition, false},
        {"any release role takes the package", Root2(), newOnly, RoleAny, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.passes, ReleaseSigned(c.root, c.file.data(), c.file.size(), c.role)) << c.name;
    // A root file is no release file, whatever keys signed it.
    TrustRoot r = Root2();
    // Key 1 becomes a release key in this copy, so a missing key cannot be the reason for the
    // refusal; what is left is the role of a root, which RoleAny does not take in.
    r.releaseKeys.push_back(Ed(1).key);
    Bytes root = RootFile(Root3(), {1});
    EXPECT_FALSE(ReleaseSigned(r, root.data(), root.size(), RoleAny));
}

TEST(RootOfTrust, OldClientsCheckTheBridgeFileAsBefore)
{
    // The DSA block stays last and covers the modern block: the DSA-only check passes, and
    // a change inside the modern block breaks it.
    Bytes bridge = Sign(Bytes(1000, 'x'), RolePackage, {4, 7, kDsa});
    std::string path = TempPath("bridge.vpu");
    WriteFileBytes(path, std::string(bridge.begin(), bridge.end()));
    // The key is passed in, so this is the check against that DSA key and does not depend on the
    // active root.
    EXPECT_TRUE(VerifyFile(path, nullptr, SignatureSigned, TestKey()));
    // The content takes up bytes 0 to 999, so byte 1010 lies in the modern block behind it.
    bridge[1010] ^= 1;
    WriteFileBytes(path, std::string(bridge.begin(), bridge.end()));
    EXPECT_FALSE(VerifyFile(path, nullptr, SignatureSigned, TestKey()));
}

TEST(RootOfTrust, UnknownAlgorithmsAreSkippedAndBadBlocksRefused)
{
    Bytes content(64, 'c');
    Bytes message = ModernSignedMessage(RolePackage, content.data(), content.size());
    ModernSignature unknown;
    unknown.algorithm = 9;
    // It carries the id of a trusted key, so the entry must be skipped for its algorithm and not
    // for an unknown key.
    unknown.keyId = Ed(4).key.Id();
    unknown.signature.assign(100, 0xEE);
    ModernSignature good;
    good.algorithm = AlgorithmEd25519;
    good.keyId = Ed(4).key.Id();
    good.signature = EdSign(Ed(4), message);
    Bytes block, file = content;
    // The unknown signature comes first, so the reader has to step over its 100 bytes to find the
    // good one.
    ASSERT_TRUE(FormatModernBlock(RolePackage, {unknown, good}, block));
    file.insert(file.end(), block.begin(), block.end());
    EXPECT_TRUE(ReleaseSigned(Root2(), file.data(), file.size(), RolePackage));
    // Every length inside the block is bounded by the block: a body length past the start,
    // a signature length past the trailer.
    Bytes longBody = file;
    // Two bytes of 0xFF make the body length at least 65535, far beyond this small file.
    longBody[longBody.size() - 12] = 0xFF;
    longBody[longBody.size() - 11] = 0xFF;
    Bytes longSig = file;
    // The offset skips the content, the head of the block and the first signature's key id, and
    // lands on the length of that signature.
    longSig[content.size() + 3 + 1 + kKeyIdLength] = 0xFF;
    for (const Bytes* bad : {&longBody, &longSig}) {
        ModernBlock b;
        EXPECT_FALSE(FindModernBlock(bad->data(), bad->size(), b));
        // The good signature is still in the file, but a block that cannot be read as a whole
        // counts for nothing.
        EXPECT_FALSE(ReleaseSigned(Root2(), bad->data(), bad->size(), RolePackage));
    }
}

TEST(RootOfTrust, RootsThatCouldNeverBeTakenAreMalformed)
{
    struct { const char* name; TrustRoot root; } cases[] = {
        {"root threshold 0", MakeRoot(2, {1, 2}, 0, {4})},
        {"root threshold above the keys", MakeRoot(2, {1, 2}, 3, {4})},
        {"no release key", MakeRoot(2, {1, 2}, 1, {})},
        {"a key twice", MakeRoot(2, {1, 1}, 1, {4})},
    };
    for (const auto& c : cases) {
        // Signed by the old key and by keys 1 and 2, and the answer must be that the root is
        // malformed, not that signatures are missing.
        Bytes file = RootFile(c.root, {kDsa, 1, 2});
        TrustRoot next;
        EXPECT_EQ(RootMalformed, CheckNextRoot(Root1(), file.data(), file.size(), next)) << c.name;
    }
    // Bytes between the body and the signatures are not covered by the root's own check.
    Bytes body = FormatRootBody(Root2());
    body.push_back('!');
    // The extra byte is part of what is signed, so the signatures themselves hold and the refusal
    // comes from the form.
    Bytes padded = Sign(body, RoleRoot, {kDsa, 1, 2});
    TrustRoot next;
    EXPECT_EQ(RootMalformed, CheckNextRoot(Root1(), padded.data(), padded.size(), next));
}

TEST(RootOfTrust, TimestampBoundsFreshness)
{
    TrustRoot root = Root2();
    // Added to a copy, so the shared root 2 stays as the other tests expect it.
    root.timestampKeys.push_back(Ed(8).key);
    Md5Digest def = Md5Block((const uint8_t*)"definition", 10), other = Md5Block((const uint8_t*)"other", 5);
    Bytes stamp = Sign(FormatTimestampBody(kNow + 3 * 86400, def), RoleTimestamp, {8});
    Bytes byRelease = Sign(FormatTimestampBody(kNow + 3 * 86400, def), RoleTimestamp, {4});
    EXPECT_TRUE(CheckTimestamp(root, stamp.data(), stamp.size(), def, kNow));
    // The stamp runs for three days, 259200 seconds, and the moment of expiry itself already
    // counts as expired.
    EXPECT_FALSE(CheckTimestamp(root, stamp.data(), stamp.size(), def, kNow + 3 * 86400)) << "expired";
    EXPECT_FALSE(CheckTimestamp(root, stamp.data(), stamp.size(), other, kNow)) << "another definition";
    // Key 4 may sign releases under this root, but that does not let it sign timestamps.
    EXPECT_FALSE(CheckTimestamp(root, byRelease.data(), byRelease.size(), def, kNow)) << "not the timestamp key";
}

}  // namespace

namespace {

TEST(RootOfTrust, TheActiveRootDecidesTheChecksWithoutAKey)
{
    // The checks every program makes (no key given) follow the active root; the text
    // digest, which names no key, passes under any root.
    Bytes content = {'[', 'a', ']', '\r', '\n'};
    // Signed by key 4 as a list; key 4 is a release key in root 2 and unknown to the built-in
    // root.
    Bytes modern = Sign(content, RoleList, {4});
    std::string text(content.begin(), content.end());
    text += FormatTextDigestBlock(TextDigestOf(content.data(), content.size())) + "\r\n";
    std::string modernPath = TempPath("modern.def"), digestPath = TempPath("digest.def");
    WriteFileBytes(modernPath, std::string(modern.begin(), modern.end()));
    WriteFileBytes(digestPath, text);
    struct { const char* name; bool root2; const std::string& path; int kind; bool passes; } cases[] = {
        {"root 1 refuses the new key alone", false, modernPath, SignatureSigned, false},
        {"root 2 takes it", true, modernPath, SignatureSigned, true},
        {"root 2 takes it as a list only", true, modernPath, SignatureAny, true},
        {"a digest under root 1", false, digestPath, SignatureDigest, true},
        {"a digest under root 2", true, digestPath, SignatureDigest, true},
        {"a digest is any block under root 2", true, digestPath, SignatureAny, true},
        {"a digest is no signature under root 2", true, digestPath, SignatureSigned, false},
    };
    for (const auto& c : cases) {
        // Set again for each row, so the rows do not depend on their order.
        SetActiveRoot(c.root2 ? Root2() : BuiltInRoot());
        EXPECT_EQ(c.passes, VerifyFile(c.path, nullptr, c.kind)) << c.name;
        std::string read;
        // Reading the text must come to the same decision as the plain check of the file.
        EXPECT_EQ(c.passes, ReadVerifiedText(c.path, nullptr, c.kind, read)) << c.name;
        if (c.passes)
            EXPECT_EQ(0u, read.find("[a]\r\n")) << c.name;
    }
    SetActiveRoot(Root2());
    // The last argument is a role here, where other tests pass a key. The signature and the key
    // are good, but the file was signed as a list.
    EXPECT_FALSE(VerifyFile(modernPath, nullptr, SignatureSigned, (uint8_t)RolePackage)) << "a list is no package";
    // Later tests in this process would otherwise run under root 2.
    SetActiveRoot(BuiltInRoot());
}

}  // namespace
