// The USDZ writer: the package's zip layout read strictly (stored entries, each entry's data 64-byte aligned, CRCs
// and sizes as the headers say, the root layer first) and by unzip; the root layer's crate and its texture references,
// all inside the package; and a texture that cannot be read failing the write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MemorySink.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/SceneWriters.h"
#include "Platform/Scene/Files/USD/USDZWriter.h"
#include "Platform/Scene/Files/ZipWriter.h"
#include "Platform/Scene/tests/SceneWriteFixture.h"
#include "Platform/Scene/tests/USDTestReader.h"

namespace platform::scene {
namespace {

namespace fs = std::filesystem;
namespace usd = fixtures::usd;
using fixtures::commandOutput;
using fixtures::FileImageDelegate;
using fixtures::ReportLog;
using fixtures::TempFolder;
using fixtures::WriterScene;

// One entry as readPackage found it: the tests compare its name with the layer's texture
// references and its bytes with the source file.
struct Member {
    std::string name;
    // Counted from the start of the archive, not from the local header, because the alignment test
    // takes it modulo 64.
    std::uint64_t dataOffset = 0;
    std::vector<std::uint8_t> data;
};

// Zip numbers are little-endian, so the bytes 50 4b 05 06 read as 0x06054b50. A read past the end
// throws, which fails the test instead of touching memory outside the vector.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 4 > b.size()) throw std::out_of_range("past the end");
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 2 > b.size()) throw std::out_of_range("past the end");
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// The members in central-directory order, each checked against its local header: stored, sizes and CRC as said,
// an extra field made of whole records.
std::vector<Member> readPackage(const std::vector<std::uint8_t>& zip) {
    // An end record without a comment is exactly the last 22 bytes, so its signature is expected
    // at this one place and not searched for backwards.
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(le32(zip, end), 0x06054b50u) << "an end record without a comment";
    // The count is a 16-bit field, so this reader serves packages of up to 65535 entries; the
    // Zip64 test below relies on unzip instead.
    const std::size_t count = le16(zip, end + 10);
    std::size_t at = le32(zip, end + 16);
    std::vector<Member> members;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(le32(zip, at), 0x02014b50u);
        EXPECT_EQ(le16(zip, at + 10), 0) << "stored";
        const std::uint32_t crc = le32(zip, at + 16);
        const std::uint32_t size = le32(zip, at + 20);
        // Compressed and uncompressed size must agree, since a stored entry holds its bytes as
        // they are.
        EXPECT_EQ(le32(zip, at + 24), size);
        const std::size_t nameLength = le16(zip, at + 28), extraLength = le16(zip, at + 30),
                          commentLength = le16(zip, at + 32);
        const std::size_t local = le32(zip, at + 42);
        Member m;
        m.name.assign(zip.begin() + long(at + 46), zip.begin() + long(at + 46 + nameLength));
        // Three fields of variable length follow the fixed 46 bytes, and all must be skipped to
        // reach the next record. The local header's offset and the name are taken from this record
        // before the step.
        at += 46 + nameLength + extraLength + commentLength;

        EXPECT_EQ(le32(zip, local), 0x04034b50u);
        EXPECT_EQ(le16(zip, local + 8), 0);
        EXPECT_EQ(le32(zip, local + 14), crc);
        // The local header must carry the real sizes itself, not zeros with the values deferred to
        // a descriptor after the data.
        EXPECT_EQ(le32(zip, local + 18), size);
        EXPECT_EQ(le32(zip, local + 22), size);
        // The local header has its own extra length, which may differ from the directory's, so the
        // data's start is worked out from this one.
        const std::size_t localName = le16(zip, local + 26), localExtra = le16(zip, local + 28);
        EXPECT_EQ(std::string(zip.begin() + long(local + 30), zip.begin() + long(local + 30 + localName)), m.name);
        for (std::size_t e = local + 30 + localName; e < local + 30 + localName + localExtra;)
            e += 4 + le16(zip, e + 2);
        // For a first entry at offset 0 with the 13-character name My_Chair.usdc, the header and
        // name end at 43, so an extra field of 21 bytes puts the data at 64.
        m.dataOffset = local + 30 + localName + localExtra;
        if (m.dataOffset + size > zip.size()) throw std::out_of_range("data past the end");
        m.data.assign(zip.begin() + long(m.dataOffset), zip.begin() + long(m.dataOffset + size));
        // Computed afresh from the data: the two headers could agree with each other and still
        // both be wrong.
        EXPECT_EQ(crc32(0, m.data.data(), uInt(m.data.size())), crc) << m.name;
        members.push_back(std::move(m));
    }
    return members;
}

TEST(USDZWriter, APackageOfAlignedStoredEntriesWithTheLayerFirst) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    // The same file once by relative path, once by file URL and once by absolute path: one member.
    fixture.metal->emission()->setContents(Value(URL::fileURL(folder.path / WriterScene::woodFile)));
    fixture.metal->roughness()->setContents(Value((folder.path / WriterScene::woodFile).string()));
    FileImageDelegate delegate(folder.path / "textures");
    const fs::path url = folder.path / "My Chair.usdz";
    // A fatal assertion inside the helper only returns from the helper; this wrapper ends the test
    // too, before a package that was not written is read.
    ASSERT_NO_FATAL_FAILURE(fixtures::writeFixture(fixture, url, url, delegate));

    const auto members = readPackage(foundation::readFileBytes(url));
    // Fatal, because the lines below index members 0 and 1.
    ASSERT_EQ(members.size(), 3u);
    // The layer takes the package's name, with the space replaced by an underscore.
    EXPECT_EQ(members[0].name, "My_Chair.usdc");
    for (const Member& m : members)
        EXPECT_EQ(m.dataOffset % 64, 0u) << m.name;
    const usd::Layer layer = usd::decodeCrate(members[0].data);
    const auto files = usd::textureFiles(layer.prims.at(0));
    // Four references but only two members besides the layer, so some references must share a
    // member.
    EXPECT_EQ(files.size(), 4u);
    for (const std::string& file : files) {
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test.
        EXPECT_EQ(file.rfind("textures/", 0), 0u) << file;
        bool found = false;
        for (const Member& m : members)
            found = found || m.name == file;
        EXPECT_TRUE(found) << file;
    }
    // The texture is packed byte for byte, not decoded and encoded again.
    EXPECT_EQ(members[1].data, foundation::readFileBytes(folder.path / WriterScene::woodFile));

    // unzip agrees: every entry stored, the layer first.
    const std::string listing = commandOutput("unzip -lv '" + url.string() + "' 2>&1");
    ASSERT_NE(listing.find("My_Chair.usdc"), std::string::npos) << listing;
    EXPECT_LT(listing.find("My_Chair.usdc"), listing.find("textures/"));
    std::size_t stored = 0;
    for (std::size_t at = listing.find("Stored"); at != std::string::npos; at = listing.find("Stored", at + 1))
        ++stored;
    EXPECT_EQ(stored, 3u) << listing;
    EXPECT_NE(commandOutput("unzip -tq '" + url.string() + "' 2>&1").find("No errors detected"), std::string::npos);
}

TEST(USDZWriter, ATextureThatCannotBeReadFailsTheWrite) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    const fs::path url = folder.path / "Chair.usdz";
    // An earlier file at the destination, whose text shows at the end whether the failed write
    // touched it.
    fixtures::writeText(url, "previous");
    const fs::path missing = folder.path / "gone.png";
    fixture.metal->diffuse()->setContents(Value(missing.string()));
    std::vector<std::string> errors;
    std::optional<SceneFileError::Code> code;
    std::filesystem::path named;
    const bool written =
        USDZWriter().write(*fixture.scene, url, nullptr, [&](float, const foundation::Error* error, bool&) {
            // The cast of a null error gives null, so calls that carry no error leave code and
            // named as they were.
            if (const auto* file = dynamic_cast<const SceneFileError*>(error)) {
                code = file->codeValue();
                named = file->file();
            }
        });
    EXPECT_FALSE(written);
    // An empty optional equals no code, so this also fails when no SceneFileError was reported.
    EXPECT_EQ(code, SceneFileError::Code::unreadable);
    EXPECT_EQ(named, missing);
    EXPECT_EQ(foundation::readFileText(url), "previous");
}

TEST(USDZWriter, MoreEntriesThanPlainZipCountsTakeZip64Records) {
    TempFolder folder;
    foundation::MemorySink sink;
    detail::ZipWriter zip(sink);
    const std::uint8_t byte = 7;
    // A 16-bit count ends at 65535; cut to 16 bits, 70000 would read as 4464.
    for (int i = 0; i < 70000; ++i)
        zip.add("e" + std::to_string(i), {&byte, 1});
    zip.finish();
    const fs::path file = folder.path / "many.zip";
    foundation::writeFileAtomically(file, sink.bytes());
    const std::string test = commandOutput("unzip -tq '" + file.string() + "' 2>&1");
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test.substr(0, 400);
    // The total on the last line of the listing shows that unzip sees all the entries, which the
    // integrity test's message does not say.
    EXPECT_NE(commandOutput("unzip -l '" + file.string() + "' | tail -1").find("70000 files"), std::string::npos);
}

} // namespace
} // namespace platform::scene
