// The launcher's own pictures, drawn at start: the icon (a swept-wing jet on
// a blue disc) and the dialog's tall picture (a dusk sky over mountain
// ridges with the jet climbing).
#include <cmath>
#include <map>

#include "launcher.h"

namespace launcher {
namespace {

uint32_t Rgb(int r, int g, int b, int a = 255) {
  auto c = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Whether (x, y) lies in the jet's outline, in units where the jet spans
// -1..1 across and nose up: fuselage, swept wings and tail planes.
bool InJet(double x, double y) {
  double ax = std::fabs(x);
  if (ax < 0.10 && y > -0.95 && y < 0.85) return y < 0.85 - ax * 4.0;   // fuselage and nose
  if (ax < 0.95 && y > -0.35 && y < 0.15 - 0.55 * ax) return true;  // swept wings
  if (y < -0.60 && y > -0.95 && ax < 0.40) return y < -0.60 - ax * 0.6;  // tail planes
  return false;
}

platform::DialogImage MakeIcon(int size) {
  platform::DialogImage img;
  img.width = img.height = size;
  img.pixels.resize(static_cast<size_t>(size * size));
  const int samples = 4;
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      int disc = 0, jet = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
          double x = ((px + (sx + 0.5) / samples) / size) * 2.0 - 1.0;
          double y = 1.0 - ((py + (sy + 0.5) / samples) / size) * 2.0;
          if (x * x + y * y <= 0.98) ++disc;
          if (InJet(x / 0.8, y / 0.8)) ++jet;
        }
      int n = samples * samples;
      double fy = static_cast<double>(py) / size;
      int a = disc * 255 / n;
      // Blue disc lighter at the top, the jet in white over it.
      int r = static_cast<int>(30 + 40 * (1 - fy)), g = static_cast<int>(70 + 60 * (1 - fy)), b = static_cast<int>(150 + 80 * (1 - fy));
      double t = static_cast<double>(jet) / n;
      r = static_cast<int>(r * (1 - t) + 245 * t);
      g = static_cast<int>(g * (1 - t) + 245 * t);
      b = static_cast<int>(b * (1 - t) + 250 * t);
      img.pixels[static_cast<size_t>(py * size + px)] = Rgb(r, g, b, a);
    }
  return img;
}

double Ridge(double x, double a, double b, double c) {
  return a * std::sin(x * 0.071 + b) + 0.5 * a * std::sin(x * 0.173 + c) + 0.25 * a * std::sin(x * 0.41 + b * 2);
}

platform::DialogImage MakeBitmap() {
  platform::DialogImage img;
  img.width = 120;
  img.height = 258;
  img.pixels.resize(static_cast<size_t>(img.width * img.height));
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      double fy = static_cast<double>(y) / img.height;
      // Sky: deep blue above to orange at the horizon.
      int r = static_cast<int>(20 + 230 * fy * fy), g = static_cast<int>(30 + 120 * fy * fy), b = static_cast<int>(90 + 40 * fy - 60 * fy * fy);
      // The sun low on the right.
      double dx = x - 86, dy = y - 176;
      double d = std::sqrt(dx * dx + dy * dy);
      if (d < 14) r = 255, g = 230, b = 150;
      else if (d < 30) {
        double t = (30 - d) / 16 * 0.5;
        r = static_cast<int>(r + (255 - r) * t), g = static_cast<int>(g + (200 - g) * t), b = static_cast<int>(b + (120 - b) * t);
      }
      // Two ridges, the far one blue-grey, the near one dark.
      if (y > 190 + Ridge(x, 10, 0.3, 1.7)) r = 70, g = 70, b = 105;
      if (y > 214 + Ridge(x + 40, 12, 2.1, 0.4)) r = 28, g = 30, b = 45;
      img.pixels[static_cast<size_t>(y * img.width + x)] = Rgb(r, g, b);
    }
  // The jet climbing through the upper sky, with a faint trail below it.
  const double cx = 52, cy = 84, scale = 30, angle = 0.35;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      double ux = (x - cx) / scale, uy = (cy - y) / scale;
      double rx = ux * std::cos(angle) - uy * std::sin(angle);
      double ry = ux * std::sin(angle) + uy * std::cos(angle);
      uint32_t& p = img.pixels[static_cast<size_t>(y * img.width + x)];
      if (InJet(rx, ry)) p = Rgb(40, 44, 56);
      else if (std::fabs(rx) < 0.05 && ry < -1.0 && ry > -3.5) p = Rgb(200, 200, 215);
    }
  return img;
}

}  // namespace

const platform::DialogImage& LauncherIcon(int size) {
  static const std::map<int, platform::DialogImage> icons = {
      {16, MakeIcon(16)}, {24, MakeIcon(24)}, {32, MakeIcon(32)}, {48, MakeIcon(48)}};
  auto it = icons.find(size);
  return it != icons.end() ? it->second : icons.at(32);
}

const platform::DialogImage& LauncherBitmap() {
  static const platform::DialogImage bitmap = MakeBitmap();
  return bitmap;
}

}  // namespace launcher
