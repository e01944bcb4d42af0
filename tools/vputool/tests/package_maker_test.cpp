#include "tools/vputool/package_maker.h"

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "tools/vputool/file_signing.h"
#include "tools/vputool/tests/test_files.h"
#include "vpu/difference_apply.h"
#include "vpu/full_package.h"
#include "vpu/signature.h"

namespace vputool {
namespace {

// The build's key pair: the library checks with its public half compiled in.
class BuildKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        if (stat(VPU_PRIVATE_KEY, &st) != 0)
            GTEST_SKIP() << "no private key beside the build's public key";
        ASSERT_TRUE(signer_.Load(VPU_PRIVATE_KEY));
    }

    std::vector<uint8_t> Signed(const std::vector<uint8_t>& content)
    {
        std::vector<uint8_t> pkg;
        EXPECT_TRUE(MakeFullPackage(content, &signer_, pkg));
        return pkg;
    }

    DsaSigner signer_;
    ScratchDir dir_;
};

TEST_F(BuildKey, DifferenceRebuildsTheNewPackageByteForByte)
{
    std::vector<uint8_t> oldContent = ProgramLikeBytes(250000, 1, 0);
    std::vector<uint8_t> newContent = ProgramLikeBytes(260000, 1, 0x20);
    std::vector<uint8_t> oldPkg = Signed(oldContent), newPkg = Signed(newContent), diff;
    DifferenceFigures f;
    ASSERT_TRUE(MakeDifferencePackage(oldPkg, newPkg, signer_, diff, &f));
    EXPECT_LT(diff.size(), newPkg.size());
    EXPECT_EQ(f.newContent, newContent.size());

    std::string oldPath = dir_.Path("av_pda_palm-6.vpu"), diffPath = dir_.Path("av_pda_palm-7-6.vpu"),
                newPath = dir_.Path("av_pda_palm-7.vpu");
    PutFile(oldPath, oldPkg);
    PutFile(diffPath, diff);
    EXPECT_TRUE(vpu::VerifyFile(diffPath, nullptr, vpu::SignatureSigned));
    ASSERT_TRUE(vpu::RebuildFromDifference(oldPath, diffPath, newPath));
    EXPECT_EQ(GetFile(newPath), newPkg);
    EXPECT_TRUE(vpu::VerifyFile(newPath, nullptr, vpu::SignatureSigned));

    // The same through empty content on either side.
    std::vector<uint8_t> emptyPkg = Signed({});
    ASSERT_TRUE(MakeDifferencePackage(emptyPkg, newPkg, signer_, diff));
    PutFile(oldPath, emptyPkg);
    PutFile(diffPath, diff);
    ASSERT_TRUE(vpu::RebuildFromDifference(oldPath, diffPath, newPath));
    EXPECT_EQ(GetFile(newPath), newPkg);
    ASSERT_TRUE(MakeDifferencePackage(newPkg, emptyPkg, signer_, diff));
    PutFile(oldPath, newPkg);
    PutFile(diffPath, diff);
    ASSERT_TRUE(vpu::RebuildFromDifference(oldPath, diffPath, newPath));
    EXPECT_EQ(GetFile(newPath), emptyPkg);
}

TEST_F(BuildKey, RefusesNewPackagesTheInstallerCouldNotRebuild)
{
    std::vector<uint8_t> content = NoiseBytes(5000, 4);
    std::vector<uint8_t> oldPkg = Signed(NoiseBytes(5000, 5));

    std::vector<uint8_t> unsignedPkg;
    ASSERT_TRUE(MakeFullPackage(content, nullptr, unsignedPkg));

    std::vector<uint8_t> textSigned;  // a DSA block, but not the binary one the rebuild appends
    ASSERT_TRUE(MakeFullPackage(content, nullptr, textSigned));
    uint8_t payload[40];
    ASSERT_TRUE(signer_.Sign(vpu::TextDigestOf(textSigned.data(), textSigned.size()), payload));
    std::string textBlock = vpu::FormatTextSignedBlock(payload);
    textSigned.insert(textSigned.end(), textBlock.begin(), textBlock.end());

    // Same content compressed at another level: valid and signed, yet not what the rebuild writes.
    std::vector<uint8_t> otherLevel(24 + compressBound(content.size()));
    uLongf n = compressBound(content.size());
    compress2(otherLevel.data() + 24, &n, content.data(), content.size(), 1);
    otherLevel.resize(24 + n);
    memcpy(otherLevel.data(), vpu::kFullPackageMagic, 16);
    for (int i = 0; i < 4; i++) {
        otherLevel[16 + i] = (uint8_t)(content.size() >> (8 * i));
        otherLevel[20 + i] = (uint8_t)(n >> (8 * i));
    }
    ASSERT_TRUE(AppendSignature(otherLevel, SignBinary, &signer_));

    ScratchDir keys;
    DsaSigner other;
    ASSERT_TRUE(GenerateKeyPair(keys.Path("other.pem"), keys.Path("other_pub.pem")));
    ASSERT_TRUE(other.Load(keys.Path("other.pem")));
    std::vector<uint8_t> otherKey;
    ASSERT_TRUE(MakeFullPackage(content, &other, otherKey));

    std::vector<uint8_t> truncated = Signed(content);
    truncated.resize(30);

    struct {
        const char* name;
        std::vector<uint8_t> oldPkg, newPkg;
    } cases[] = {
        {"unsigned new package", oldPkg, unsignedPkg},
        {"text-signed new package", oldPkg, textSigned},
        {"new package compressed differently", oldPkg, otherLevel},
        {"new package signed by another key", oldPkg, otherKey},
        {"damaged new package", oldPkg, truncated},
        {"old file is no package", std::vector<uint8_t>(100, 'x'), Signed(content)},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_FALSE(MakeDifferencePackage(c.oldPkg, c.newPkg, signer_, out)) << c.name;
    }
}

TEST_F(BuildKey, SignedBlocksPassTheLibraryCheck)
{
    std::string text = "[servers]\r\nmaintenance=0\r\ncount=0";  // no final line end
    struct {
        SignKind kind;
        int passes, fails;
    } cases[] = {
        {SignBinary, vpu::SignatureSigned, vpu::SignatureDigest},
        {SignText, vpu::SignatureSigned, vpu::SignatureDigest},
        {SignDigest, vpu::SignatureDigest, vpu::SignatureSigned},
    };
    for (auto& c : cases) {
        std::string path = dir_.Path("f" + std::to_string((int)c.kind));
        PutFile(path, text);
        ASSERT_TRUE(SignFile(path, c.kind, &signer_));
        EXPECT_TRUE(vpu::VerifyFile(path, nullptr, c.passes)) << c.kind;
        EXPECT_TRUE(vpu::VerifyFile(path, nullptr, vpu::SignatureAny)) << c.kind;
        EXPECT_FALSE(vpu::VerifyFile(path, nullptr, c.fails)) << c.kind;
        std::vector<uint8_t> data = GetFile(path);
        if (c.kind == SignBinary)
            continue;
        // The block sits on a line of its own, and line-end conversion keeps it valid.
        std::string s(data.begin(), data.end());
        EXPECT_NE(std::string::npos, s.find("count=0\r\nQDX")) << c.kind;
        std::string lf;
        for (char ch : s)
            if (ch != '\r')
                lf += ch;
        PutFile(path, lf);
        EXPECT_TRUE(vpu::VerifyFile(path, nullptr, c.passes)) << c.kind;
        // Nothing follows the block but its line end: the installer keeps the whole file.
        size_t keep = 0;
        EXPECT_TRUE(vpu::VerifiedTextLength(data.data(), data.size(), nullptr, c.passes, keep)) << c.kind;
        EXPECT_EQ(data.size(), keep) << c.kind;
    }
    EXPECT_FALSE(SignFile(dir_.Path("missing"), SignBinary, &signer_));
    // Text the installer would refuse is not signed, and the file stays as it was.
    for (SignKind kind : {SignText, SignDigest}) {
        std::string path = dir_.Path("control");
        PutFile(path, "[servers]\r\ncount=0\x01\r\n");
        EXPECT_FALSE(SignFile(path, kind, &signer_)) << kind;
        EXPECT_EQ(std::string("[servers]\r\ncount=0\x01\r\n").size(), GetFile(path).size()) << kind;
    }
    std::vector<uint8_t> tabs = {'a', '=', '\t', 'b', '\r', '\n'};
    EXPECT_TRUE(AppendSignature(tabs, SignText, &signer_));
}

}  // namespace
}  // namespace vputool
