// Which file of tessary-play's list comes next (tested without a terminal).
#pragma once

namespace play {

class Playlist {
public:
    explicit Playlist(int count) : count_(count) {}

    int Current() const { return current_; }
    int Count() const { return count_; }
    // Past the last file: the player is done.
    bool Done() const { return current_ >= count_; }

    // The next file: after one ends, or on 'n'.
    void Forward() {
        ++current_;
        forward_ = true;
    }
    // The previous file, on 'p'; on the first file, the first again.
    void Back() {
        if (current_ > 0) --current_;
        forward_ = false;
    }
    // The current file could not be played: on in the direction of the last
    // step, and forward again once going back has passed the first file.
    void Skip() {
        if (forward_ || current_ == 0) Forward();
        else --current_;
    }

private:
    int count_;
    int current_ = 0;
    bool forward_ = true;
};

}  // namespace play
