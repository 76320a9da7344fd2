// The XML document model: text rules, lookups, encodings, failure and the
// destruction of long lists. Trees are written in stored order (head first,
// so siblings appear opposite to document order): name[attr=value](children),
// #TEXT"..." for text, #CDATA"..." or #CDATA (no text) for CDATA sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "definition/xml_parse_context.h"
#include "definition/xml_reader.h"

namespace {

// The process locale as the programs' entries set it (the stub's and
// ryxpack's): Shift_JIS pairs convert and attribute values fold under it.
class UserLocale : public ::testing::Environment {
 public:
  void SetUp() override { std::setlocale(LC_ALL, ""); }
};
::testing::Environment* const kUserLocale = ::testing::AddGlobalTestEnvironment(new UserLocale);

// Recurses once per nesting level, so it suits the small trees of the cases but not the deep one
// in XmlDestruction. Attributes are not written; tests that depend on them call GetAttribute.
std::wstring Render(const CRyxXMLNode* node) {
  std::wstring out = node->GetName();
  if (node->GetKind() == CRyxXMLNode::KIND_TEXT) {
    // The node's own name tells #TEXT from #CDATA, as both are of the text kind. A null text adds
    // no quotes, so an empty CDATA section gives plain #CDATA and differs from one holding an
    // empty string.
    if (node->GetText()) out += L"\"" + std::wstring(node->GetText()) + L"\"";
    return out;
  }
  if (node->GetFirstChild()) {
    out += L"(";
    // Follows the stored links, so <b/><c/> comes out as c,b: the child parsed last is at the head
    // of the list.
    for (const CRyxXMLNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
      out += Render(child);
      if (child->GetNextSibling()) out += L",";
    }
    out += L")";
  }
  return out;
}

std::wstring RenderDocument(const CRyxXMLReader& reader) {
  // The root is a holder above the document, and its first child is the document element. Without
  // a root or element the result is an empty string, which matches no expected tree.
  const CRyxXMLNode* element = reader.GetRoot() ? reader.GetRoot()->GetFirstChild() : nullptr;
  return element ? Render(element) : L"";
}

// Passes the length explicitly, so the zero bytes inside UTF-16 documents reach the parser.
int ParseText(CRyxXMLReader& reader, const std::string& document) {
  return reader.Parse(document.data(), document.size());
}

struct TextCase {
  const char* title;
  const char* document;
  const wchar_t* tree;
};

// The parser hands over text in pieces: a line feed and a resolved reference each come alone. A
// piece starting with a blank or line feed is dropped and the others are joined. "A &amp; B"
// arrives as "A ", "&" and " B"; the last is dropped, which leaves "A &".
const TextCase kTextCases[] = {
    {"single word", "<a>Hello</a>", L"a(#TEXT\"Hello\")"},
    {"only indented children", "<a>\n  <b/>\n  <c/>\n</a>", L"a(c,b)"},
    {"line one, line two", "<a>line one\nline two</a>", L"a(#TEXT\"line oneline two\")"},
    {"continuation with blanks dropped", "<a>one\n  two</a>", L"a(#TEXT\"one\")"},
    {"ampersand with blanks", "<a>A &amp; B</a>", L"a(#TEXT\"A &\")"},
    {"ampersand without blanks", "<a>A&amp;B</a>", L"a(#TEXT\"A&B\")"},
    {"character reference", "<a>&#65;BC</a>", L"a(#TEXT\"ABC\")"},
    {"CDATA with line feeds", "<d>\n<![CDATA[x\ny]]>\n</d>", L"d(#CDATA\"x\ny\")"},
    {"CDATA line ends normalised", "<d><![CDATA[x\r\ny]]></d>", L"d(#CDATA\"x\ny\")"},
    {"CDATA keeps blanks", "<d><![CDATA[ a  b ]]></d>", L"d(#CDATA\" a  b \")"},
    {"empty CDATA", "<d><![CDATA[]]></d>", L"d(#CDATA)"},
    {"text after CDATA ignored", "<d><![CDATA[c]]>after</d>", L"d(#CDATA\"c\")"},
    {"text after a child joins the child's text", "<a>x<b>y</b>z</a>",
     L"a(b(#TEXT\"yz\"),#TEXT\"x\")"},
    {"text after a child, none before", "<a>\n<b/>tail</a>", L"a(#TEXT\"tail\",b)"},
    {"names kept as written", "<p:Name>T</p:Name>", L"p:Name(#TEXT\"T\")"},
};

class XmlText : public testing::TestWithParam<TextCase> {};

TEST_P(XmlText, BuildsTheExpectedTree) {
  SCOPED_TRACE(GetParam().title);
  CRyxXMLReader reader;
  // ASSERT, because after a failed parse there is no tree worth comparing.
  ASSERT_EQ(ParseText(reader, GetParam().document), CRyxXMLReader::PARSE_OK);
  EXPECT_TRUE(reader.IsLoaded());
  EXPECT_EQ(RenderDocument(reader), GetParam().tree);
}

// Runs the test once for each row, so a new rule needs only a new row in the table.
INSTANTIATE_TEST_SUITE_P(Rules, XmlText, testing::ValuesIn(kTextCases));

// The text rules act on whatever pieces arrive. Fed in small slices (each
// slice reaches the callbacks as its own piece), CDATA is still kept whole
// and text without blanks still joins up; a slice that starts with a blank
// is dropped, as the rules say.
struct PieceCase {
  const char* document;
  const wchar_t* tree;
};

// Each tree must hold for every slice size, so blanks and line feeds appear only inside CDATA or
// where they are dropped anyway. A blank within ordinary text would make the result depend on
// where the cut falls.
const PieceCase kPieceCases[] = {
    {"<a>Hello</a>", L"a(#TEXT\"Hello\")"},
    {"<d>\n<![CDATA[x y\nz]]>\n</d>", L"d(#CDATA\"x y\nz\")"},
    {"<a>x<b>y</b>z</a>", L"a(b(#TEXT\"yz\"),#TEXT\"x\")"},
};

// Drives expat directly with the content handlers, because CRyxXMLReader::Parse takes the whole
// document at once and gives no control over the pieces.
std::wstring ParseInSlices(const std::string& document, size_t slice) {
  CRyxXMLNode root(CRyxXMLNode::KIND_ELEMENT, L"#DOCROOT");
  XML_Parser parser = XML_ParserCreate(nullptr);
  XmlParseContext context;
  // The handlers attach what they read below the current node, so it must be set before the first
  // byte is parsed.
  context.current = &root;
  context.parser = parser;
  XML_SetUserData(parser, &context);
  InstallContentHandlers(parser);
  bool ok = true;
  // Stops at the first error; later slices would only be refused by a parser that has already
  // failed.
  for (size_t at = 0; at < document.size() && ok; at += slice) {
    // The last slice may be shorter: 12 bytes in slices of 5 are fed as 5, 5 and 2.
    const size_t n = std::min(slice, document.size() - at);
    ok = XML_Parse(parser, document.data() + at, static_cast<int>(n), XML_FALSE) == XML_STATUS_OK;
  }
  // The empty final call tells expat that the document is over. Without it, an element left open
  // at the end would not be reported as an error.
  ok = ok && XML_Parse(parser, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
  // Freed on success and failure alike. The tree hangs below root, not the parser, so it can still
  // be rendered afterwards.
  XML_ParserFree(parser);
  return ok && root.GetFirstChild() ? Render(root.GetFirstChild()) : L"<parse failed>";
}

TEST(XmlPieces, RulesHoldForEverySliceSize) {
  for (const PieceCase& c : kPieceCases) {
    // Size 1 delivers "Hello" as five pieces that must join up again; 64 is longer than any of the
    // documents, so each goes in whole.
    for (size_t slice : {1u, 2u, 3u, 5u, 64u})
      EXPECT_EQ(ParseInSlices(c.document, slice), c.tree) << c.document << " slice " << slice;
  }
}

TEST(XmlPieces, APieceStartingWithABlankIsDropped) {
  // "<a>ab cd</a>": a slice boundary just before the blank makes " cd" a
  // piece of its own; one boundary after it keeps the blank.
  EXPECT_EQ(ParseInSlices("<a>ab cd</a>", 5), L"a(#TEXT\"ab\")");
  // Here the pieces are "ab " and "cd". Neither starts with a blank, so both are kept and joined.
  EXPECT_EQ(ParseInSlices("<a>ab cd</a>", 6), L"a(#TEXT\"ab cd\")");
  EXPECT_EQ(ParseInSlices("<a>ab cd</a>", 64), L"a(#TEXT\"ab cd\")");
}

// Lookups: FindChild with and without the attribute filter.
struct LookupCase {
  const char* title;
  const char* document;
  const wchar_t* child;  // looked for under the document element
  // The filter applies only if name and value are both set. With a null value it is ignored, and
  // an element without the attribute still matches.
  const wchar_t* filterName;
  const wchar_t* filterValue;
  const wchar_t* expectedId;  // attribute "id" of the match, or none
};

// The later element wins because the search starts at the head of the list, where the last one
// parsed is stored. Element and attribute names are compared exactly; only the attribute's value
// is compared without regard to case.
const LookupCase kLookupCases[] = {
    {"later of two wins", "<r><v id=\"1\"/><v id=\"2\"/></r>", L"v", nullptr, nullptr, L"2"},
    {"lang filter ignores case of the value",
     "<r><n lang=\"en\" id=\"en\"/><n lang=\"ja\" id=\"ja\"/></r>", L"n", L"lang", L"EN", L"en"},
    {"later of two filtered matches wins",
     "<r><n lang=\"en\" id=\"1\"/><n lang=\"EN\" id=\"2\"/><n lang=\"ja\" id=\"3\"/></r>", L"n",
     L"lang", L"en", L"2"},
    {"attribute name must match exactly", "<r><n LANG=\"en\" id=\"1\"/></r>", L"n", L"lang", L"en",
     nullptr},
    {"element name must match exactly", "<r><N id=\"1\"/></r>", L"n", nullptr, nullptr, nullptr},
    {"filter needs both name and value", "<r><n id=\"1\"/></r>", L"n", L"lang", nullptr, L"1"},
    {"text nodes are not elements", "<r>n</r>", L"n", nullptr, nullptr, nullptr},
};

class XmlLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(XmlLookup, FindsTheExpectedElement) {
  const LookupCase& c = GetParam();
  SCOPED_TRACE(c.title);
  CRyxXMLReader reader;
  ASSERT_EQ(ParseText(reader, c.document), CRyxXMLReader::PARSE_OK);
  // A null parent makes the search start at the top of the document, so this finds the document
  // element itself.
  CRyxXMLNode* r = reader.FindChild(nullptr, L"r");
  ASSERT_NE(r, nullptr);
  CRyxXMLNode* found = reader.FindChild(r, c.child, c.filterName, c.filterValue);
  // No match is the expected outcome here, so the test ends before found would be dereferenced.
  if (!c.expectedId) {
    EXPECT_EQ(found, nullptr);
    return;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->GetAttribute(L"id"), c.expectedId);
}

INSTANTIATE_TEST_SUITE_P(Rules, XmlLookup, testing::ValuesIn(kLookupCases));

TEST(XmlNode, NodeLookupsMatchExactlyAndPreferTheLaterElement) {
  CRyxXMLReader reader;
  ASSERT_EQ(ParseText(reader, "<r><v id=\"1\" Id=\"x\"/><w/><v id=\"2\"/></r>"), 0);
  CRyxXMLNode* r = reader.FindChild(nullptr, L"r");
  ASSERT_NE(r, nullptr);
  CRyxXMLNode* v = r->FindChildByName(L"v");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->GetAttribute(L"id"), L"2");
  EXPECT_EQ(v->GetParent(), r);
  // The next sibling in stored order is the earlier one in the document: from the second <v> the
  // search passes <w/> and reaches the first.
  CRyxXMLNode* earlier = v->FindNextSiblingByName(L"v");
  ASSERT_NE(earlier, nullptr);
  EXPECT_STREQ(earlier->GetAttribute(L"id"), L"1");
  EXPECT_STREQ(earlier->GetAttribute(L"Id"), L"x");
  // The element has both id and Id, so a lookup that ignored case would find one of them here.
  EXPECT_EQ(earlier->GetAttribute(L"ID"), nullptr);
  EXPECT_EQ(earlier->FindNextSiblingByName(L"v"), nullptr);
  EXPECT_EQ(r->FindChildByName(L"V"), nullptr);
  // An element has no text of its own; text is held by a child node of the text kind.
  EXPECT_EQ(v->GetText(), nullptr);
}

// Starts with the byte order mark, then writes two bytes per character. U+3042 becomes 42 30 in
// little endian and 30 42 in big endian. Characters must fit in one 16-bit unit, since no
// surrogate pairs are made.
std::string Utf16(const std::wstring& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (wchar_t c : text) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

struct EncodingCase {
  const char* title;
  std::string document;
  // Rows with a text expect 0, rows without one expect 5.
  int result;
  const wchar_t* text;  // text of <a> on success
};

std::vector<EncodingCase> EncodingCases() {
  const std::wstring wide = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>H\u00E9\u3042</a>";
  // A hex escape in these literals runs on as long as hex digits follow, so the character after
  // one must not be such a digit. The single Shift_JIS bytes from 0xA0 to 0xDF used here map by a
  // fixed distance of 0xFEC0: 0xB1 gives U+FF71 and 0xDF gives U+FF9F.
  return {
      {"UTF-8 without declaration", "<a>H\xC3\xA9</a>", 0, L"H\u00E9"},
      {"UTF-16 little endian", Utf16(wide, false), 0, L"H\u00E9\u3042"},
      {"UTF-16 big endian", Utf16(wide, true), 0, L"H\u00E9\u3042"},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9t\xE9</a>", 0,
       L"\u00E9t\u00E9"},
      {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>plain</a>", 0, L"plain"},
      {"SHIFT_JIS", "<?xml version=\"1.0\" encoding=\"SHIFT_JIS\"?><a>k\xB1\xDF</a>", 0,
       L"k\uFF71\uFF9F"},
      {"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\xA0x</a>", 0, L"\uFF60x"},
      {"shift_jis", "<?xml version=\"1.0\" encoding=\"shift_jis\"?><a>ok</a>", 0, L"ok"},
      {"SHIFT_JIS invalid byte", "<?xml version=\"1.0\" encoding=\"SHIFT_JIS\"?><a>\xFF</a>", 5,
       nullptr},
      {"windows code page name", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>x</a>", 5,
       nullptr},
      {"unknown name", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>x</a>", 5, nullptr},
  };
}

TEST(XmlEncoding, AcceptsTheKnownEncodingsAndRefusesOthers) {
  for (const EncodingCase& c : EncodingCases()) {
    CRyxXMLReader reader;
    EXPECT_EQ(ParseText(reader, c.document), c.result) << c.title;
    // Looking up is allowed after a failed parse as well, and must then find nothing.
    CRyxXMLNode* a = reader.FindChild(nullptr, L"a");
    if (!c.text) {
      EXPECT_EQ(a, nullptr) << c.title;
      continue;
    }
    // All rows share one test, so a failing ASSERT also ends the rows after it; the title shows
    // where it stopped.
    ASSERT_NE(a, nullptr) << c.title;
    ASSERT_NE(a->GetFirstChild(), nullptr) << c.title;
    EXPECT_STREQ(a->GetFirstChild()->GetText(), c.text) << c.title;
  }
}

TEST(XmlEncoding, ShiftJisPairsGoThroughTheLocaleAsOneCharacter) {
  // Two-byte characters come out right only under code page 932; under any
  // other locale the pair still makes exactly one character: the first
  // code unit that the locale's conversion gives.
  CRyxXMLReader reader;
  const int result =
      ParseText(reader, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>x\x82\xA0y</a>");
  wchar_t converted[2] = {};
  // The expected character comes from the same C runtime conversion. It must run after the reader
  // is constructed, because the constructor sets the process locale that mbstowcs uses.
  const size_t count = std::mbstowcs(converted, "\x82\xA0", 2);
  // The locale may not accept the pair at all, and then the whole parse has to fail instead of
  // skipping the character.
  if (count == static_cast<size_t>(-1) || count == 0) {
    EXPECT_EQ(result, CRyxXMLReader::PARSE_FAILED);
    return;
  }
  ASSERT_EQ(result, CRyxXMLReader::PARSE_OK);
  // Only the first unit counts. Under a single-byte locale the pair converts to two characters,
  // and the second must not appear.
  const std::wstring expected = std::wstring(L"x") + converted[0] + L"y";
  EXPECT_EQ(std::wstring(reader.FindChild(nullptr, L"a")->GetFirstChild()->GetText()), expected);
}

TEST(XmlFailure, AFailedParseLeavesEveryLookupEmpty) {
  // In turn: no input, elements left open, a mismatched end tag, an undefined entity, and text
  // without a document element.
  const char* broken[] = {"", "<a><b>x</b><c>", "<a></b>", "<a>&bogus;</a>", "text only"};
  for (const char* document : broken) {
    CRyxXMLReader reader;
    // A good document is loaded first, so that a failure which left the old tree in place would be
    // caught: its <a> would still be found.
    ASSERT_EQ(ParseText(reader, "<a><b/></a>"), 0);
    EXPECT_EQ(ParseText(reader, document), CRyxXMLReader::PARSE_FAILED) << document;
    EXPECT_FALSE(reader.IsLoaded()) << document;
    EXPECT_EQ(reader.FindChild(nullptr, L"a"), nullptr) << document;
  }
}

TEST(XmlFailure, ClearEmptiesTheReader) {
  CRyxXMLReader reader;
  ASSERT_EQ(ParseText(reader, "<a/>"), 0);
  reader.Clear();
  EXPECT_FALSE(reader.IsLoaded());
  EXPECT_EQ(reader.FindChild(nullptr, L"a"), nullptr);
}

// The count must not be negative, as it is multiplied into the size to reserve.
std::string Repeat(const std::string& part, int count) {
  std::string out;
  out.reserve(part.size() * count);
  for (int i = 0; i < count; ++i) out += part;
  return out;
}

TEST(XmlDestruction, LongSiblingListsAndDeepNestingDoNotExhaustTheStack) {
  // Large enough that destroying the nodes with one nested call each would be likely to use up the
  // stack. That shows as a crash of the test program, not as a failed expectation.
  const int kCount = 100000;
  {
    // The inner scope destroys the reader here, before the second document is built, so each shape
    // is torn down on its own.
    CRyxXMLReader reader;
    ASSERT_EQ(ParseText(reader, "<r>" + Repeat("<i>t</i>", kCount) + "</r>"), 0);
    int siblings = 0;
    for (CRyxXMLNode* n = reader.FindChild(nullptr, L"r")->GetFirstChild(); n;
         n = n->GetNextSibling())
      ++siblings;
    EXPECT_EQ(siblings, kCount);
  }
  {
    CRyxXMLReader reader;
    // Only parsed and destroyed: each element is the sole child of the one before, and a recursive
    // walk such as Render would itself go 100000 calls deep.
    ASSERT_EQ(ParseText(reader, Repeat("<n>", kCount) + Repeat("</n>", kCount)), 0);
  }
}

// The locale is the program's to set: reading a document leaves it as it is.
TEST(XmlReader, LeavesTheProcessLocaleAsItIs) {
  const std::string programs = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  {
    CRyxXMLReader reader;
    EXPECT_EQ(ParseText(reader, "<a b=\"c\">d</a>"), 0);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  }
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  std::setlocale(LC_ALL, programs.c_str());
}

TEST(XmlCompare, CompareNoCaseFoldsLetters) {
  EXPECT_EQ(CompareNoCase(L"EN", L"en"), 0);
  EXPECT_EQ(CompareNoCase(L"\u00C9t\u00E9", L"\u00E9T\u00C9"), 0);
  EXPECT_NE(CompareNoCase(L"en", L"eng"), 0);
  EXPECT_NE(CompareNoCase(L"ja", L"zh"), 0);
}

}  // namespace
