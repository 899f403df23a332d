// The window: title, key map, the demonstration files, the channels and a
// peak meter per side.
#include "harness/status_display.h"

#include <allegro.h>

#include <utility>

#include "harness/status_text.h"

namespace harness {
namespace {

// Composes the window in a memory bitmap from texts and levels that status_text supplies, then
// copies it to the screen. Draw moves a running y down the canvas, so each block starts where the
// one above ended and a longer list pushes the rest down. The load notes come last and take
// whatever height is left.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kLine = 10;  // Allegro's built-in font is 8 pixels high

void DrawMeter(BITMAP* canvas, int y, const char* label, double fraction, int text, int on, int off) {
    textout_ex(canvas, font, label, 4, y, text, -1);
    const int left = 16, right = kWidth - 6;
    const int lit = left + static_cast<int>((right - left) * fraction);
    rectfill(canvas, left, y, right, y + 6, off);
    // rectfill paints both end columns, so without this test a fraction of 0 would still light
    // one. The bar is 298 pixels long: a fraction of 0.5 gives lit = 16 + 149 = 165.
    if (lit > left) rectfill(canvas, left, y, lit, y + 6, on);
}

}  // namespace

StatusDisplay::StatusDisplay(std::vector<std::string> notes)
    : canvas_(create_bitmap(kWidth, kHeight)), notes_(std::move(notes)) {}

StatusDisplay::~StatusDisplay() {
    if (canvas_) destroy_bitmap(canvas_);
}

void StatusDisplay::Draw(const SoundDriver& driver) {
    // create_bitmap returns null when it fails; the harness then plays on with nothing drawn.
    if (!canvas_) return;
    const int background = makecol(16, 20, 32);
    const int title = makecol(255, 200, 80);
    const int text = makecol(220, 220, 220);
    const int dim = makecol(130, 140, 160);
    const int meterOn = makecol(80, 220, 120);
    const int meterOff = makecol(40, 48, 64);
    const int warning = makecol(255, 120, 100);

    clear_to_color(canvas_, background);
    int y = 4;
    textout_ex(canvas_, font, "Tessary harness", 4, y, title, -1);
    textprintf_right_ex(canvas_, font, kWidth - 4, y, dim, -1, "%d Hz", driver.rate);
    y += kLine + 2;
    for (const std::string& line : KeyHelpLines()) {
        textout_ex(canvas_, font, line.c_str(), 4, y, dim, -1);
        y += kLine;
    }
    y += 4;
    for (const std::string& line : StatusLines(driver)) {
        textout_ex(canvas_, font, line.c_str(), 4, y, text, -1);
        y += kLine;
    }
    y += 4;
    const FrameLevels levels = MeasureLevels(driver);
    DrawMeter(canvas_, y, "L", levels.left, text, meterOn, meterOff);
    DrawMeter(canvas_, y + kLine, "R", levels.right, text, meterOn, meterOff);
    y += 2 * kLine + 4;
    // Why files did not load; what does not fit is on stderr as well.
    for (size_t i = 0; i < notes_.size() && y + kLine <= kHeight; ++i, y += kLine) {
        // With the harness's two channels the notes start at y = 158 and eight rows fit. At y =
        // 228 a ninth would end at 248, past 240, so if more notes remain this row points to
        // stderr instead.
        const bool last = y + 2 * kLine > kHeight && i + 1 < notes_.size();
        textout_ex(canvas_, font, last ? "... (the rest on stderr)" : notes_[i].c_str(), 4, y, warning, -1);
    }

    blit(canvas_, screen, 0, 0, 0, 0, kWidth, kHeight);
}

}  // namespace harness
