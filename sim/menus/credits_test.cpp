/*
 * Tests CreditsReadLine on temporary files: how directives change the style, how reading wraps at
 * the end of the file, and when a line stays empty. Base height 10 is used throughout, so the
 * default spacing of 5 gives a line height of 15.
 */
#include "menus/credits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::FILE* FileOf(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  // Needed between writing and reading the same stream, and it puts the reader at the first line.
  std::rewind(f);
  return f;
}

TEST(CreditsReader, DirectivesSetTheStyleOfTheFollowingLines) {
  struct Case {
    const char* file;
    int font, height, edge;
    uint32_t colour;
  } cases[] = {
      {"Plain\n", 0, 10 + 5, 30, 0xFF14},
      {".font 2 7\nText\n", 2, 10 + 7, 30, 0xFF14},
      {".font 7 5\nText\n", 0, 10 + 5, 30, 0xFF14},    // no font 7: font 0
      {".font -3 1\nText\n", 0, 10 + 1, 30, 0xFF14},   // nor below 0
      {".edge -1\nText\n", 0, 15, -1, 0xFF14},
      {".color 255 128 8\nText\n", 0, 15, 30, (31u << 11) | (32u << 5) | 1u},
      {".color 300 -5 255\nText\n", 0, 15, 30, (31u << 11) | 31u},  // clamped to 0..255
      {".shadow 1\nText\n", 0, 15, 30, 0xFF14},        // unknown directives are skipped
  };
  for (const Case& c : cases) {
    std::FILE* f = FileOf(c.file);
    // A fresh style for each case, as the reader keeps directives in it from call to call.
    CreditsStyle style;
    CreditsLine line;
    CreditsReadLine(f, &style, 10, true, &line);
    EXPECT_STREQ(line.text, std::string(c.file) == "Plain\n" ? "Plain" : "Text") << c.file;
    EXPECT_EQ(line.font, c.font) << c.file;
    EXPECT_EQ(line.height, c.height) << c.file;
    EXPECT_EQ(line.edge, c.edge) << c.file;
    EXPECT_EQ(line.colour, c.colour) << c.file;
    std::fclose(f);
  }
}

TEST(CreditsReader, TheEndWrapsToTheTopWithTheStyleReset) {
  std::FILE* f = FileOf("First\n.font 3 9\n");
  CreditsStyle style;
  CreditsLine a, b;
  CreditsReadLine(f, &style, 10, true, &a);
  CreditsReadLine(f, &style, 10, true, &b);  // reads the directive, meets the end, starts again
  EXPECT_STREQ(b.text, "First");
  // Font 3 and spacing 9 were read just before the end and dropped there; kept, they would have
  // given a height of 19.
  EXPECT_EQ(b.font, 0);
  EXPECT_EQ(b.height, 15);
  std::fclose(f);
}

TEST(CreditsReader, TenDirectivesInARowLeaveTheSlotEmptyAndAnEmptyFileEndsTheRead) {
  std::string text;
  // Exactly as many directives as the reader takes in one call, so the text line after them is not
  // reached.
  for (int i = 0; i < 10; ++i) text += ".edge 4\n";
  text += "Late\n";
  std::FILE* f = FileOf(text);
  CreditsStyle style;
  CreditsLine line;
  CreditsReadLine(f, &style, 10, true, &line);
  EXPECT_EQ(line.height, -1);
  // Goes on where the first call stopped in the file, with the edge it had already set.
  CreditsReadLine(f, &style, 10, true, &line);
  EXPECT_STREQ(line.text, "Late");
  EXPECT_EQ(line.edge, 4);
  std::fclose(f);
  std::FILE* empty = FileOf("");
  CreditsLine none;
  CreditsReadLine(empty, &style, 10, true, &none);
  EXPECT_EQ(none.height, -1);
  std::fclose(empty);
}

}  // namespace
