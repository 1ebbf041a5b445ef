// The display device as the 2D library's seam (gr_display_device): an adapter
// over the registry's IDisplayDevice, handed out by the binder the library calls.
#include "dispdev/dispdev.h"

namespace {

class G2Seam final : public gr_display_device {
 public:
  explicit G2Seam(IDisplayDevice* dev) : dev_(dev) {}
  int32_t Open(gr_screen* screen, int flag) override { return dev_->Open(screen, flag); }
  int32_t Close() override { return dev_->Close(); }
  int32_t SetMode(int mode, int flags) override {
    return dev_->SetMode(mode, static_cast<uint32_t>(flags));
  }
  int32_t GetModeInfo() override { return dev_->GetModeInfo(nullptr); }
  int32_t ModeCall6() override { return dev_->ModeQuery(); }
  int32_t ModeCall7() override { return dev_->InVerticalBlank(); }
  void GetModes(int16_t* list, gr_mode_info* table) override { dev_->GetModes(list, table); }
  int32_t SetPalette(int first, int count, const uint8_t* rgb) override {
    return dev_->SetPalette(first, count, rgb);
  }
  int32_t GetPalette(int first, int count, uint8_t* rgb) override {
    return dev_->GetPalette(first, count, rgb);
  }
  int32_t TrackPointer(uint8_t** address, int action) override {
    return dev_->TrackPointer(address, action);
  }
  // The screen is plain memory here: no surface objects to draw through.
  gr_device_surface* GetSurface(const gr_bitmap*) override { return nullptr; }
  void Release() override {
    dev_->Release();
    delete this;
  }

 private:
  IDisplayDevice* dev_;
};

}  // namespace

gr_display_device* DisplayDeviceBind() {
  IDisplayDevice* dev = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
  return dev ? new G2Seam(dev) : nullptr;
}
