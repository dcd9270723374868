/*
 * Checks that XML property lists are read into typed values and written back without loss. One
 * fixture holds every kind of value; it is read, compared piece by piece, written, and read again
 * for equality. Malformed or unsupported input has to give an empty optional, whereas writing text
 * that XML cannot represent has to throw. The reader and writer are thereby tested against each
 * other as well as against fixed text.
 */
#include "Platform/Foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace platform::foundation;

namespace {

// The XML declaration has to be the very first characters, so the text begins right after the
// opening parenthesis. The data is split over two indented lines to show that white space inside
// base64 is ignored.
constexpr const char* everyKind = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>Name</key>
    <string>  Wood &amp; Stone  </string>
    <key>Count</key><integer>-42</integer>
    <key>Scale</key><real>0.5</real>
    <key>On</key><true/>
    <key>Off</key><false/>
    <key>Made</key><date>2024-05-01T12:00:00Z</date>
    <key>Bytes</key><data>
        AAEC
        /w==
    </data>
    <key>List</key><array><string/><dict>
    </dict></array>
</dict>
</plist>
)";

} // namespace

TEST(PropertyList, ReadsEveryKindAndWritesWhatReadsBackTheSame) {
    const auto list = PropertyList::fromXML(everyKind);
    ASSERT_TRUE(list);
    const auto& dictionary = *list->get<PropertyList::Dictionary>();
    // The outer spaces belong to the value and must survive, while &amp; becomes a single
    // character.
    EXPECT_EQ(*dictionary.at("Name").get<std::string>(), "  Wood & Stone  ");
    EXPECT_EQ(*dictionary.at("Count").get<std::int64_t>(), -42);
    EXPECT_EQ(*dictionary.at("Scale").get<double>(), 0.5);
    EXPECT_TRUE(*dictionary.at("On").get<bool>());
    EXPECT_FALSE(*dictionary.at("Off").get<bool>());
    EXPECT_EQ(dictionary.at("Made").get<PropertyList::Date>()->text, "2024-05-01T12:00:00Z");
    // AAEC decodes to the bytes 0, 1, 2 and /w== to the single byte 255.
    EXPECT_EQ(*dictionary.at("Bytes").get<PropertyList::Data>(), (PropertyList::Data{0, 1, 2, 255}));
    const auto& array = *dictionary.at("List").get<PropertyList::Array>();
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(*array[0].get<std::string>(), "");
    // The fixture's inner dict contains only a line break and spaces, which count as no content.
    EXPECT_TRUE(array[1].get<PropertyList::Dictionary>()->empty());

    const std::string written = list->xmlText();
    EXPECT_EQ(PropertyList::fromXML(written), list);
    // Equality after reading back would not show how the text was laid out, so this confirms that
    // no indentation crept into the string and that the ampersand was escaped.
    EXPECT_NE(written.find("<string>  Wood &amp; Stone  </string>"), std::string::npos);
    EXPECT_NE(written.find("<dict/>"), std::string::npos);
}

TEST(PropertyList, AnEmptyDictionaryIsWrittenCompact) {
    EXPECT_EQ(PropertyList(PropertyList::Dictionary{}).xmlText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n<dict/>\n</plist>\n");
}

TEST(PropertyList, AnythingButAWellFormedXMLListReadsAsNothing) {
    // Each entry breaks a single rule, so a failure names the rule that was lost. For the base64
    // case, one character carries only 6 bits and cannot make up a byte.
    const char* cases[] = {
        "bplist00\xd1\x01\x02",                                  // the binary form
        "",                                                      // nothing
        "<plist><dict>",                                         // not well-formed
        "<list><dict/></list>",                                  // another root
        "<plist><dict/><dict/></plist>",                         // two values
        "<plist>text<dict/></plist>",                            // text beside the value
        "<plist><dict><key>A</key></dict></plist>",              // a key without value
        "<plist><dict><string>A</string><true/></dict></plist>", // a value in place of a key
        "<plist><integer>1.5</integer></plist>",                 // no integer
        "<plist><real>half</real></plist>",                      // no real
        "<plist><date>yesterday</date></plist>",                 // no date
        "<plist><data>A</data></plist>",                         // no base64
        "<plist><string><b/></string></plist>",                  // an element inside a text
        "<plist><true>1</true></plist>",                         // a flag with contents
        "<plist><set/></plist>",                                 // an unknown kind
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(PropertyList::fromXML(text));
    }
}

TEST(PropertyList, TextsXMLCannotHoldAreNotWritten) {
    // Three ways to be unwritable: a control character that XML 1.0 forbids, bytes that never
    // occur in UTF-8, and an overlong encoding of the null character.
    for (const std::string& text : {std::string("bell\a"), std::string("\xff\xfe"), std::string("\xc0\x80")}) {
        PropertyList::Dictionary dictionary{{"Name", PropertyList(text)}};
        EXPECT_THROW(PropertyList(dictionary).xmlText(), std::invalid_argument);
        // The same text is tried as a key, since keys are written as text too and need the same
        // check.
        EXPECT_THROW(PropertyList(PropertyList::Dictionary{{text, PropertyList(true)}}).xmlText(),
                     std::invalid_argument);
    }
    // A carriage return survives the reader's line-end rule.
    const PropertyList returned(std::string("a\r\nb"));
    // An XML reader turns a literal CR LF into LF, so equality holds only if the writer puts out
    // the CR in escaped form, such as a character reference.
    EXPECT_EQ(PropertyList::fromXML(returned.xmlText()), returned);
}
