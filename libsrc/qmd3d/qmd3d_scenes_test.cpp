/*
 * Renders the scenes in software at both canvas depths and compares them with stored images, then
 * checks how the hardware path behaves when there is no device. The fixture resets the libraries
 * around each picture test, so no cached span, context or model state carries over.
 */
#include "qmd3d/qmd3d_scenes.h"

#include <gtest/gtest.h>

#include <string>

#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "qmd3d/qmd3d_hw.h"
#include "qmd3d/qmd3d_test_util.h"

namespace {

class Scenes : public testing::Test {
 protected:
  void SetUp() override {
    g2test::install_flat_drivers();
    gr_span_reset();
    qmd3d_sw_reset();
    p3d_temp_release();
    // The last argument is the point stride; here it is the full record.
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    p3d_model_reset();
    pt_reset();
    pt_init();
    qmd3d_install_canvas_prims();
    qmd3d_scene_colours();
    const char* src = std::getenv("QM_SOURCE_DIR");
    std::string why;
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(qmd3d_scene_aircraft(std::string(src ? src : ".") + "/data/demo/models/aircraft.txt", &block_, &model_, &why))
        << why;
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    p3d_model_reset();
    pt_reset();
    gr_span_reset();
    g2_reset();
  }
  std::string block_;
  p3d_model model_;
};

TEST_F(Scenes, DemoAircraftMatchesGoldenImages) {
  for (int type : {BMT_FLAT8, BMT_FLAT16})
    for (int scene : {QMD3D_SCENE_FRONT, QMD3D_SCENE_REAR, QMD3D_SCENE_FLOOR}) {
      g2test::TestCanvas c(type, 128, 96);
      gr_set_canvas(&c.c);
      qmd3d_draw_scene(scene, &model_, type == BMT_FLAT16, false);
      const std::string name = std::string("scene_") + qmd3d_scene_name(scene) + (type == BMT_FLAT8 ? "_8.bmp" : "_16.bmp");
      qmd3dtest::ExpectGolden(c.c, name);
      // Not just sky: the model or floor covers a good part of the picture.
      int covered = 0;
      for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) covered += c.at(x, y) != c.at(0, 0);
      // The corner pixel stands for the sky. More than 12288 / 20 = 614 pixels must differ from
      // it, so a blank picture fails even just after the golden files were rewritten.
      EXPECT_GT(covered, 128 * 96 / 20) << name;
    }
}

TEST(HardwareDetection, HeadlessHasNoDevice) {
  // Forgets an earlier result, so that the first call below really looks for devices.
  qmd3d_reset_detection();
  EXPECT_EQ(qmd3d_detect_devices(), -1);
  EXPECT_EQ(qmd3d_detect_devices(), -1);  // kept
  EXPECT_FALSE(qmd3d_get_device(0, nullptr));
  std::string why;
  EXPECT_FALSE(qmd3d_init(0, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(qmd3d_active());
  // A flight that asks for it is told, and draws in software.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(qmd3d_start_hardware(0));
  const std::string err = testing::internal::GetCapturedStderr();
  // The text must carry both the heading and the reason, and the next check the fallback.
  EXPECT_NE(err.find("Hardware 3D: Hardware 3D could not be started: no hardware 3D device."), std::string::npos) << err;
  EXPECT_NE(err.find("drawn in software"), std::string::npos) << err;
}

}  // namespace
