#pragma once

namespace ostrel {

// The 32 × 32 window icon as RGBA pixels, generated from icons/32x32.png at build time.
struct WindowIcon {
  int width;
  int height;
  const unsigned char* rgba;
};

extern const WindowIcon kWindowIcon;

}  // namespace ostrel
