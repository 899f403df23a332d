// Draws the harness's status into its window: a memory bitmap redrawn each
// frame and blitted to the screen once, so the 60 Hz loop keeps its pace.
#pragma once

#include <string>
#include <vector>

struct BITMAP;
class SoundDriver;

namespace harness {

class StatusDisplay {
public:
    // After set_gfx_mode. `notes` (why files did not load) are shown under
    // the meters for the whole run.
    explicit StatusDisplay(std::vector<std::string> notes);
    ~StatusDisplay();
    StatusDisplay(const StatusDisplay&) = delete;
    StatusDisplay& operator=(const StatusDisplay&) = delete;

    void Draw(const SoundDriver& driver);

private:
    BITMAP* canvas_;
    std::vector<std::string> notes_;
};

}  // namespace harness
