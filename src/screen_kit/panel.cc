#include "screen_kit/panel.h"

#include <optional>

#include "console/console.h"
#include "console/quit_key.h"
#include "console/text.h"
#include "screen_kit/attr.h"
#include "screen_kit/output.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

// The attribute of the last shadow drawn; lives for the whole run.
int16_t lastShadowAttr = 0;

// Code-page-437 characters of one border style.
struct BorderChars {
  uint8_t topLeft, topLine, topRight, leftSide, rightSide, bottomLeft, bottomLine, bottomRight;
};

constexpr BorderChars kBorders[5] = {
    {32, 32, 32, 32, 32, 32, 32, 32},          // 0: blanks
    {218, 196, 191, 179, 179, 192, 196, 217},  // 1: single lines
    {201, 205, 187, 186, 186, 200, 205, 188},  // 2: double lines
    {214, 196, 183, 186, 186, 211, 196, 189},  // 3: double verticals, single horizontals
    {213, 205, 184, 179, 179, 212, 205, 190},  // 4: single verticals, double horizontals
};

constexpr int16_t kShade = 176;  // light shade
constexpr int16_t kBlackShadow = -1;
constexpr int16_t kDarkGreyShadow = -2;

// The interior drawn in one frame: rows top..bottom, columns left..right.
struct Rect {
  int top, left, bottom, right;
};

void Print(const PanelRequest& request, const Text& text, int row, int column, int16_t attr) {
  PrintAt(text, static_cast<int16_t>(row), static_cast<int16_t>(column), attr, request.page,
          request.noWait);
}

void Fill(const PanelRequest& request, int top, int left, int bottom, int right) {
  FillRect(static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
           static_cast<int16_t>(right), lastShadowAttr, request.page, request.noWait);
}

Text Line(int16_t left, int16_t middle, int16_t right, int width) {
  return Concat(Concat(CharText(left), RepeatChar(static_cast<int16_t>(width), middle)),
                CharText(right));
}

void DrawShadow(const PanelRequest& request, const Rect& r) {
  const int w = r.right - r.left + 1;
  if (request.shadow > 0) {
    // Shade characters over whatever was there.
    lastShadowAttr = static_cast<int16_t>(request.shadow & 0xFF);
    const Text strip = RepeatChar(2, kShade);
    for (int row = r.top; row <= r.bottom + 1; ++row) {
      Print(request, strip, row, r.left - 3, lastShadowAttr);
    }
    Print(request, RepeatChar(static_cast<int16_t>(w + 2), kShade), r.bottom + 2, r.left - 3,
          lastShadowAttr);
    return;
  }
  // Recolouring only: the characters under the shadow stay in screen memory.
  if (request.shadow == kDarkGreyShadow)
    lastShadowAttr = MakeAttr(colour::kDarkGrey, colour::kBlack);
  if (request.shadow == kBlackShadow) lastShadowAttr = 0;
  Fill(request, r.top, r.left - 3, r.bottom + 1, r.left - 2);
  Fill(request, r.bottom + 2, r.left - 3, r.bottom + 2, r.right - 1);
}

// One frame at `r`: top border (with the title when it fits), interior lines, bottom border,
// shadow. `ownTitleColour`, once raised, stays raised for the later frames of the same call.
void DrawFrame(const PanelRequest& request, const Rect& r, bool& ownTitleColour) {
  const int16_t attr = MakeAttr(request.fg, request.bg);
  const int w = r.right - r.left + 1;
  const BorderChars& b = kBorders[request.style];

  Text topLine = Line(b.topLeft, b.topLine, b.topRight, w);
  const Text interiorLine = Line(b.leftSide, 32, b.rightSide, w);
  const Text bottomLine = Line(b.bottomLeft, b.bottomLine, b.bottomRight, w);

  const int titleLength = TextLength(request.title);
  // The bracket follows the corner; at least one horizontal and the corner stay at the right.
  if (titleLength > 0 && titleLength <= (w + 2) - 5) {
    OverwriteAt(topLine, 2, Concat(Concat("[", request.title), "]"));
    if (request.titleFg != -1) ownTitleColour = true;
  }

  CheckPoint();
  Print(request, topLine, r.top - 1, r.left - 1, attr);
  if (ownTitleColour) {
    Print(request, request.title, r.top - 1, r.left + 1, MakeAttr(request.titleFg, request.bg));
  }
  for (int row = r.top; row <= r.bottom; ++row) {
    CheckPoint();
    Print(request, interiorLine, row, r.left - 1, attr);
  }
  CheckPoint();
  Print(request, bottomLine, r.bottom + 1, r.left - 1, attr);

  if (request.shadow != 0) DrawShadow(request, r);
}

// Grows the frame from the centre: three columns and one row per side and frame, each side
// stopping at its target; every frame is shown as it is drawn.
void OpenPanel(const PanelRequest& request, bool& ownTitleColour) {
  const int width = request.right - request.left + 1;
  const int height = request.bottom - request.top + 1;
  Rect r{.top = request.top + height / 2,
         .left = request.left + width / 2,
         .bottom = request.bottom - height / 2,
         .right = request.right - width / 2};
  for (;;) {
    if (request.left < r.left) {
      r.left -= 3;
      if (request.left > r.left) r.left = request.left;
    }
    if (request.right > r.right) {
      r.right += 3;
      if (request.right < r.right) r.right = request.right;
    }
    if (request.top < r.top) --r.top;
    if (request.bottom > r.bottom) ++r.bottom;
    DrawFrame(request, r, ownTitleColour);
    TheMachine().ShowFrame();
    if (r.left == request.left && r.right == request.right && r.top == request.top &&
        r.bottom == request.bottom) {
      return;
    }
  }
}

}  // namespace

void DrawPanel(PanelRequest& request) {
  SetCursor(std::nullopt, std::nullopt, 0);
  if (request.style < 0 || request.style > 4) request.style = 0;
  bool ownTitleColour = false;

  // An interior turned inside out (right < left - 1 or bottom < top - 1) would never be reached
  // by the growing frames, so such a panel is drawn at once.
  const bool opens = request.explode == -1 && request.right >= request.left - 1 &&
                     request.bottom >= request.top - 1;
  if (opens) {
    OpenPanel(request, ownTitleColour);
  } else {
    DrawFrame(request,
              Rect{.top = request.top,
                   .left = request.left,
                   .bottom = request.bottom,
                   .right = request.right},
              ownTitleColour);
  }

  request.title.clear();
  request.shadow = 0;
  request.explode = 0;
}

int16_t LastShadowAttr() {
  return lastShadowAttr;
}

void ResetPanelState() {
  lastShadowAttr = 0;
}

}  // namespace quirefold
