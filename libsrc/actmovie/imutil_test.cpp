// Video format checks, bitmap type helpers and the frame copy.
#include "actmovie/imutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qm/dbglog.h"

namespace {

namespace fs = std::filesystem;

// The debug log into a file of the test's own.
class LogCapture {
 public:
  // Writes a log configuration and a log file into a directory named after the process id, so test
  // processes running side by side do not share them. The ini must exist before LogInit reads it.
  LogCapture() {
    dir_ = fs::temp_directory_path() / ("actmovie_log_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::remove(dir_ / "run.log");
    std::ofstream(dir_ / "qm.ini") << "[DebugOptions]\nLogDestinations=1\nLogFile=" << (dir_ / "run.log").string()
                                   << "\n";
    LogInit((dir_ / "qm.ini").c_str());
  }
  ~LogCapture() {
    LogTerm();
    fs::remove_all(dir_);
  }
  // The messages logged so far, without their "file(line): " prefixes.
  std::vector<std::string> Messages() {
    // Ending the log before reading makes sure the file is complete; LogInit below starts it
    // again. The tests compare each call with the messages since the previous one, so they rely on
    // the restarted log not keeping older lines.
    LogTerm();
    std::ifstream in(dir_ / "run.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      // For example "x.cpp(12): Invalid palette entries" becomes "Invalid palette entries"; a line
      // without the separator is kept whole.
      size_t at = line.find("): ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    LogInit((dir_ / "qm.ini").c_str());
    return out;
  }

 private:
  fs::path dir_;
};

// The base the tests vary: 320 x 240 at 2 bytes a pixel gives 153600 bytes, and the masks cover
// bits 11-15, 5-10 and 0-4 without overlap. Fields not set here keep their defaults.
VideoInfoHeader Good16() {
  VideoInfoHeader h;
  h.bmiHeader.biWidth = 320;
  h.bmiHeader.biHeight = 240;
  h.bmiHeader.biBitCount = 16;
  h.bmiHeader.biCompression = BI_BITFIELDS;
  h.bmiHeader.biSizeImage = 320 * 2 * 240;
  h.dwBitMasks[0] = 0xF800, h.dwBitMasks[1] = 0x07E0, h.dwBitMasks[2] = 0x001F;
  return h;
}

// Each case changes a fresh copy of the good header and expects the exact log. A failed check ends
// the run: "bit fields at 24" keeps the size 153600, although 24 bits would need 230400, and still
// logs only the depth message.
TEST(BitmapHeader, ChecksInOrderWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void(VideoInfoHeader&)> change;
    std::vector<std::string> messages;  // empty: passes
  };
  // In the mask cases 0x1FF0000 has nine set bits and the empty mask none, and both count as
  // invalid; 0x15 is binary 10101, few enough bits but with gaps. The bad component is logged
  // first, then the masks as a whole.
  const std::vector<Case> cases = {
      {"good 5-6-5", [](VideoInfoHeader&) {}, {}},
      {"size 0 passes", [](VideoInfoHeader& h) { h.bmiHeader.biSizeImage = 0; }, {}},
      {"8-bit palette", [](VideoInfoHeader& h) {
         // The size goes to 0 because 153600 would be wrong at 8 bits a pixel; 256 is the most
         // colours an 8-bit index can reach.
         h.bmiHeader.biBitCount = 8, h.bmiHeader.biCompression = BI_RGB, h.bmiHeader.biSizeImage = 0;
         h.bmiHeader.biClrUsed = 256, h.bmiHeader.biClrImportant = 16;
       }, {}},
      {"zero width", [](VideoInfoHeader& h) { h.bmiHeader.biWidth = 0; }, {"Invalid bitmap dimensions"}},
      {"negative height", [](VideoInfoHeader& h) { h.bmiHeader.biHeight = -240; }, {"Invalid bitmap dimensions"}},
      {"compression", [](VideoInfoHeader& h) { h.bmiHeader.biCompression = 1; }, {"Invalid compression format"}},
      {"bit fields at 24", [](VideoInfoHeader& h) { h.bmiHeader.biBitCount = 24; },
       {"BI_BITFIELDS not 16/32 bit depth"}},
      {"empty mask", [](VideoInfoHeader& h) { h.dwBitMasks[1] = 0; },
       {"Bit fields for component 1 invalid", "Bit fields are not valid"}},
      {"nine bits", [](VideoInfoHeader& h) { h.dwBitMasks[0] = 0x1FF0000; },
       {"Bit fields for component 0 invalid", "Bit fields are not valid"}},
      {"gap", [](VideoInfoHeader& h) { h.dwBitMasks[2] = 0x0015; },
       {"Bit fields for component 2 not contiguous", "Bit fields are not valid"}},
      {"planes", [](VideoInfoHeader& h) { h.bmiHeader.biPlanes = 2; }, {"Number of planes not one"}},
      {"wrong size", [](VideoInfoHeader& h) { h.bmiHeader.biSizeImage = 1000; }, {"Image size incorrectly set"}},
      {"header size", [](VideoInfoHeader& h) { h.bmiHeader.biSize = 44; }, {"Size of BITMAPINFOHEADER wrong"}},
      {"palette on 16 bits", [](VideoInfoHeader& h) { h.bmiHeader.biClrUsed = 4; }, {"Invalid palette entries"}},
      {"8-bit bit fields", [](VideoInfoHeader& h) {
         h.bmiHeader.biBitCount = 8, h.bmiHeader.biSizeImage = 0;
       }, {"BI_BITFIELDS not 16/32 bit depth"}},
      {"4-bit 17 colours", [](VideoInfoHeader& h) {
         // Four bits can index 16 colours, so 17 is the first count too many.
         h.bmiHeader.biBitCount = 4, h.bmiHeader.biCompression = BI_RGB, h.bmiHeader.biSizeImage = 0;
         h.bmiHeader.biClrUsed = 17;
       }, {"Too many colours in palette"}},
      {"important above used", [](VideoInfoHeader& h) {
         h.bmiHeader.biBitCount = 8, h.bmiHeader.biCompression = BI_RGB, h.bmiHeader.biSizeImage = 0;
         h.bmiHeader.biClrUsed = 16, h.bmiHeader.biClrImportant = 17;
       }, {"Too many important colours"}},
  };
  LogCapture log;
  for (const Case& c : cases) {
    VideoInfoHeader h = Good16();
    c.change(h);
    EXPECT_EQ(CheckBitmapHeader(&h), c.messages.empty()) << c.what;
    // Passing cases are read too, which shows that they log nothing.
    EXPECT_EQ(log.Messages(), c.messages) << c.what;
  }
}

// The refusals differ in their code: a short format and 8-bit video on a 16-bit canvas give
// E_FAIL, the others E_INVALIDARG.
TEST(VideoMediaType, ResultsInOrder) {
  const uint32_t m565[3] = {0xF800, 0x07E0, 0x001F};
  const uint32_t m555[3] = {0x7C00, 0x03E0, 0x001F};
  VideoInfoHeader h = Good16();
  VideoInfoHeader h8 = Good16();
  // Size 0 keeps the 8-bit header valid, so its refusal comes from the canvas depth alone.
  h8.bmiHeader.biBitCount = 8, h8.bmiHeader.biCompression = BI_RGB, h8.bmiHeader.biSizeImage = 0;
  // The 5-6-5 masks copied from Good16 stay in the header but do not count under BI_RGB, which is
  // why a 5-5-5 canvas accepts it.
  VideoInfoHeader plain16 = Good16();
  plain16.bmiHeader.biCompression = BI_RGB;  // default masks: 5-5-5
  VideoInfoHeader bad = Good16();
  bad.bmiHeader.biPlanes = 0;
  // The returned type only points at the header, so the headers above must outlive the cases.
  auto type = [](const VideoInfoHeader* f) {
    MovieMediaType t;
    t.majortype = MEDIATYPE_Video, t.subtype = MEDIASUBTYPE_RGB565, t.formattype = FORMAT_VideoInfo;
    t.cbFormat = kVideoInfoHeaderSize, t.pbFormat = f;
    return t;
  };
  struct Case {
    const char* what;
    MovieMediaType t;
    int canvasBits;
    const uint32_t* masks;
    HRESULT want;
  };
  MovieMediaType noFormat = type(&h), shortFormat = type(&h), audio = type(&h), yuv = type(&h);
  noFormat.formattype = MEDIATYPE_Video;
  shortFormat.cbFormat = 87;
  audio.majortype = FORMAT_VideoInfo;
  yuv.subtype = GUID{0x32595559, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
  const Case cases[] = {
      {"5-6-5 on 5-6-5", type(&h), 16, m565, S_OK},
      {"format type", noFormat, 16, m565, E_INVALIDARG},
      {"short format", shortFormat, 16, m565, E_FAIL},
      {"major type", audio, 16, m565, E_INVALIDARG},
      {"unknown subtype", yuv, 16, m565, E_INVALIDARG},
      {"bad header", type(&bad), 16, m565, E_INVALIDARG},
      {"16-bit video on 8-bit screen", type(&h), 8, m565, E_INVALIDARG},
      {"8-bit video on 16-bit screen", type(&h8), 16, m565, E_FAIL},
      {"5-6-5 video on 5-5-5 screen", type(&h), 16, m555, E_INVALIDARG},
      {"default masks on 5-5-5", type(&plain16), 16, m555, S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckVideoMediaType(&c.t, c.canvasBits, c.masks), c.want) << c.what;
  EXPECT_STREQ(FindVideoSubtype(MEDIASUBTYPE_RGB555)->name, "RGB 555 (16 bit)");
  EXPECT_EQ(FindVideoSubtype(MEDIASUBTYPE_RGB8)->bits, 8);
  EXPECT_EQ(FindVideoSubtype(GUID{}), nullptr);
}

TEST(BitmapHelpers, TypesFlagsAndBits) {
  LogCapture log;
  BitmapInfoHeader h;
  struct Case {
    int bits, type, flags;
  };
  for (Case c : {Case{8, BMT_FLAT8, 0}, Case{16, BMT_FLAT16, 0x400}, Case{24, 0, 0}}) {
    h.biBitCount = static_cast<uint16_t>(c.bits);
    EXPECT_EQ(BitmapTypeFromBMIHeader(&h), c.type) << c.bits;
    EXPECT_EQ(BitmapFlagsFromBMIHeader(&h), c.flags) << c.bits;
  }
  // At 8 bits only the flags call warns, at 16 bits neither does, and at 24 bits both do; hence
  // flags, type, flags in this order.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"BitmapFlagsFromBMIHeader: unsupported type",
                                                      "BitmapTypeFromBMIHeader: unsupported type",
                                                      "BitmapFlagsFromBMIHeader: unsupported type"}));
  const int want[12] = {0, 1, 8, 16, 8, 24, 8, 16, 24, 8, 0, 0};
  for (int type = 0; type < 12; ++type) {
    gr_bitmap bm;
    bm.type = static_cast<uint8_t>(type);
    EXPECT_EQ(BitmapBitsPerPixel(&bm), want[type]) << type;
  }
  // The call above restarted the log, so only this loop's warnings are counted.
  EXPECT_EQ(log.Messages().size(), 3u);  // types 0, 10 and 11 warn
}

// A 10 x 7 canvas whose rows are 12 pixels long: the two pixels past the
// width ('#') must never be touched. The frame is "abc" over "def".
std::string Blit(int bits, MovieRect rect, int mode) {
  const int w = 10, h = 7, rowPixels = 12, bytes = bits / 8;
  std::vector<uint8_t> canvas(static_cast<size_t>(rowPixels) * h * bytes);
  // The letter goes into the pixel's low byte; at 16 bits the high byte takes 0x7F, so a copy that
  // moves only half a pixel shows up as '!' in the result.
  auto put = [&](std::vector<uint8_t>& v, size_t i, char c) {
    if (bytes == 1) v[i] = static_cast<uint8_t>(c);
    else v[2 * i] = static_cast<uint8_t>(c), v[2 * i + 1] = 0x7F;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < rowPixels; ++x) put(canvas, static_cast<size_t>(y) * rowPixels + x, x < w ? '.' : '#');
  std::vector<uint8_t> source(6 * static_cast<size_t>(bytes));
  for (int i = 0; i < 6; ++i) put(source, i, static_cast<char>('a' + i));
  // The canvas pitch is in bytes, 12 at 8 bits and 24 at 16 bits, and is wider than the 10 visible
  // pixels. The source has no padding between its rows.
  BlitVideoFrame(source.data(), 3, 2, canvas.data(), w, h, rowPixels * bytes, &rect, bits, mode);
  std::string out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < rowPixels; ++x) {
      size_t i = static_cast<size_t>(y) * rowPixels + x;
      out += static_cast<char>(canvas[i * bytes]);
      if (bytes == 2 && canvas[i * 2 + 1] != 0x7F) out += '!';
    }
    out += '\n';
  }
  return out;
}

// The rectangle's ends are inclusive: {0, 0, 5, 3} is 6 x 4, so the 3 x 2 frame gets zoom 2, while
// {0, 0, 4, 3} is 5 wide and 5 / 3 rounds down to 1. Mode bit 0 puts the last frame row on top;
// with bit 1 as well (mode 3) each source row is drawn once and the other zoom - 1 rows keep their
// old pixels.
TEST(BlitVideoFrame, GoldenFrames) {
  struct Case {
    const char* what;
    MovieRect rect;
    int mode;
    const char* want;
  };
  // Clipping trims the picture without moving it: with {-1, -1, 4, 2} at zoom 2 the first column
  // and row fall away, leaving "abbcc" once and "deeff" twice.
  const Case cases[] = {
      {"zoom 1 top-down", {1, 1, 3, 2}, 0,
       "..........##\n.abc......##\n.def......##\n..........##\n..........##\n..........##\n..........##\n"},
      {"zoom 1 bottom-up", {1, 1, 3, 2}, 1,
       "..........##\n.def......##\n.abc......##\n..........##\n..........##\n..........##\n..........##\n"},
      {"5 x 4 rectangle is zoom 1", {0, 0, 4, 3}, 0,
       "abc.......##\ndef.......##\n..........##\n..........##\n..........##\n..........##\n..........##\n"},
      {"zoom 2 bottom-up", {0, 0, 5, 3}, 1,
       "ddeeff....##\nddeeff....##\naabbcc....##\naabbcc....##\n..........##\n..........##\n..........##\n"},
      {"zoom 2 keeping rows", {0, 0, 5, 3}, 3,
       "ddeeff....##\n..........##\naabbcc....##\n..........##\n..........##\n..........##\n..........##\n"},
      {"zoom 3 top-down", {0, 0, 8, 5}, 0,
       "aaabbbccc.##\naaabbbccc.##\naaabbbccc.##\ndddeeefff.##\ndddeeefff.##\ndddeeefff.##\n..........##\n"},
      {"zoom 3 keeping rows", {1, 0, 9, 5}, 3,
       ".dddeeefff##\n..........##\n..........##\n.aaabbbccc##\n..........##\n..........##\n..........##\n"},
      {"leaves right and bottom", {7, 5, 12, 8}, 1,
       "..........##\n..........##\n..........##\n..........##\n..........##\n.......dde##\n.......dde##\n"},
      {"leaves left and top", {-1, -1, 4, 2}, 0,
       "abbcc.....##\ndeeff.....##\ndeeff.....##\n..........##\n..........##\n..........##\n..........##\n"},
      {"wholly outside", {20, 0, 25, 3}, 0,
       "..........##\n..........##\n..........##\n..........##\n..........##\n..........##\n..........##\n"},
  };
  for (int bits : {8, 16})
    for (const Case& c : cases) EXPECT_EQ(Blit(bits, c.rect, c.mode), c.want) << c.what << ", " << bits << " bits";
}

}  // namespace
