// Draws the harness's status into its window: a memory bitmap redrawn each
// frame and blitted to the screen once, so the 60 Hz loop keeps its pace.
#pragma once

struct BITMAP;
class SoundDriver;

namespace harness {

class StatusDisplay {
public:
    StatusDisplay();  // after set_gfx_mode
    ~StatusDisplay();
    StatusDisplay(const StatusDisplay&) = delete;
    StatusDisplay& operator=(const StatusDisplay&) = delete;

    void Draw(const SoundDriver& driver);

private:
    BITMAP* canvas_;
};

}  // namespace harness
