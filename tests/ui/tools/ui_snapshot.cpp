// Draws the settings window headless and writes each tab, in both themes, as a PNG: a software
// rasteriser over ImGui's draw lists (straight alpha, as the OpenGL back end blends), for looking
// at the layout without Wine.   ui_snapshot <output folder> [width height scale]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ui/driver.h"
#include "ui/frame.h"
#include "ui/settings_app.h"
#include "ui/stb_png_write.h"

namespace {

// A view of an RGBA image, four bytes a pixel. It doesn't own the bytes, so the font atlas or the
// image that holds them has to outlive every raster call using the view.
struct Texture {
  int w = 0, h = 0;
  const unsigned char* rgba = nullptr;
};

// The picture being built, three floats a pixel, row by row from the top, starting black. In a
// canvas 980 wide, pixel (2, 1) starts at index (980 + 2) * 3 = 2946.
struct Canvas {
  int w, h;
  std::vector<float> px;  // RGB, 0..1
  Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_ * h_ * 3), 0.0f) {}
};

// Blends the triangles onto the canvas in draw order, since each one is mixed with what lies under
// it. Clip rectangles and vertex positions are read directly as canvas pixels.
void raster(Canvas& c, const ImDrawData* dd, const std::map<ImTextureID, Texture>& textures) {
  for (int l = 0; l < dd->CmdListsCount; ++l) {
    const ImDrawList* list = dd->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      auto it = textures.find(cmd.TextureId);
      // A texture id that isn't in the map leaves the vertex colours as they are.
      const Texture* tex = it == textures.end() ? nullptr : &it->second;
      // The low edges are cut down and the high ones rounded up, so a pixel partly inside the clip
      // rectangle still counts. Clamping to the canvas keeps the writes below in bounds.
      const int cx0 = std::max(0, int(cmd.ClipRect.x)), cy0 = std::max(0, int(cmd.ClipRect.y));
      const int cx1 = std::min(c.w, int(std::ceil(cmd.ClipRect.z))), cy1 = std::min(c.h, int(std::ceil(cmd.ClipRect.w)));
      for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        // Indices count from the command's own VtxOffset, not from the start of the vertex buffer.
        for (int k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + k]];
        // Twice the signed area; its sign tells the winding.
        const float area = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                           (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
        // A triangle with no area covers nothing, and the weights below divide by it.
        if (std::fabs(area) < 1e-6f) continue;
        int x0 = int(std::floor(std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x})));
        int x1 = int(std::ceil(std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x})));
        int y0 = int(std::floor(std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y})));
        int y1 = int(std::ceil(std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y})));
        x0 = std::max(x0, cx0); y0 = std::max(y0, cy0); x1 = std::min(x1, cx1); y1 = std::min(y1, cy1);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            float b[3];
            for (int k = 0; k < 3; ++k) {
              const ImDrawVert* a = v[(k + 1) % 3];
              const ImDrawVert* d = v[(k + 2) % 3];
              // The weight of corner k, from the edge opposite to it. Dividing by the signed area
              // makes inside weights positive for both windings, and the three add up to 1. For
              // corners (0,0), (4,0), (0,4) the area is 16, and the sample (0.5, 0.5) gets 0.75,
              // 0.125, 0.125.
              b[k] = ((d->pos.x - a->pos.x) * (py - a->pos.y) - (px - a->pos.x) * (d->pos.y - a->pos.y)) / area;
            }
            if (b[0] < 0 || b[1] < 0 || b[2] < 0) continue;
            float col[4] = {0, 0, 0, 0};
            float u = 0, vv = 0;
            for (int k = 0; k < 3; ++k) {
              const ImU32 cc = v[k]->col;
              col[0] += b[k] * float((cc >> IM_COL32_R_SHIFT) & 255) / 255.f;
              col[1] += b[k] * float((cc >> IM_COL32_G_SHIFT) & 255) / 255.f;
              col[2] += b[k] * float((cc >> IM_COL32_B_SHIFT) & 255) / 255.f;
              col[3] += b[k] * float((cc >> IM_COL32_A_SHIFT) & 255) / 255.f;
              u += b[k] * v[k]->uv.x;
              vv += b[k] * v[k]->uv.y;
            }
            if (tex && tex->rgba) {
              // Nearest texel. The clamp matters at the far edge: u = 1 on a texture 512 wide
              // gives 512, one past the last column, and becomes 511.
              const int tx = std::clamp(int(u * tex->w), 0, tex->w - 1), ty = std::clamp(int(vv * tex->h), 0, tex->h - 1);
              const unsigned char* t = tex->rgba + (size_t(ty) * tex->w + tx) * 4;
              for (int k = 0; k < 4; ++k) col[k] *= t[k] / 255.f;
            }
            float* dst = &c.px[(size_t(y) * c.w + x) * 3];
            // White at alpha 0.25 over 0.4 gives 0.25 + 0.3 = 0.55.
            for (int k = 0; k < 3; ++k) dst[k] = col[k] * col[3] + dst[k] * (1 - col[3]);
          }
      }
    }
  }
}

}  // namespace

// The output folder has to exist already, as nothing here creates it. Without a folder argument
// the exit code is 2.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_snapshot <folder> [width height scale]\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Width and height count only as a pair: a width given alone leaves both at their defaults.
  const float w = argc > 3 ? std::stof(argv[2]) : 980, h = argc > 3 ? std::stof(argv[3]) : 720;
  const float scale = argc > 4 ? std::stof(argv[4]) : 1.0f;
  // Indexed by the same number that is cast to SettingsTab, so the order has to follow that enum
  // or pictures get another tab's name.
  const char* names[] = {"general", "hotkey", "apikey", "history", "about"};
  for (const char* theme : {"dark", "light"})
    for (int tab = 0; tab < 5; ++tab) {
      // A new driver, fake system and app for each picture, so no state carries over from one tab
      // or theme to the next.
      uitest::Driver driver(ImVec2(w, h), scale);
      uitest::FakeSystem fake;
      fake.stored.theme = theme;
      fake.stored.api_key = "sk-demo";
      fake.history_file = {{"2024-05-01 10:00:00", "Bonjour, ceci est une dictée."}};
      fake.devices_answer = {"Microphone (USB Audio Device)"};
      fake.models_answer = {true, {"whisper-large-v3", "whisper-large-v3-turbo"}, ""};
      SettingsApp app = create_settings_app(fake.sys, static_cast<SettingsTab>(tab));
      fake.run_workers();
      // ImGui lays out some content from the previous frame's sizes, so the picture is taken after
      // several frames.
      for (int i = 0; i < 4; ++i) driver.frame([&] { settings_update(app); });
      std::map<ImTextureID, Texture> textures;
      unsigned char* atlas = nullptr;
      int aw = 0, ah = 0;
      ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
      textures[ImGui::GetIO().Fonts->TexID] = {aw, ah, atlas};
      for (size_t i = 0; i < fake.texture_ids.size(); ++i)
        textures[fake.texture_ids[i]] = {int(fake.texture_images[i].width), int(fake.texture_images[i].height),
                                         fake.texture_images[i].pixels.data()};
      Canvas c(static_cast<int>(w), static_cast<int>(h));
      raster(c, ImGui::GetDrawData(), textures);
      std::vector<unsigned char> out(c.px.size());
      // Rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128. The clamp comes first because a
      // value outside the byte's range would not convert properly.
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(std::clamp(c.px[i], 0.f, 1.f) * 255.f + 0.5f);
      const std::string path = dir + "/settings_" + names[tab] + "_" + theme + ".png";
      stbi_write_png(path.c_str(), c.w, c.h, 3, out.data(), c.w * 3);
      std::printf("%s\n", path.c_str());
    }
  return 0;
}
