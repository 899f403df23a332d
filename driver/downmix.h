// Mixing more than two channels down to stereo, by where each speaker
// stands: the front pair goes to its sides unchanged, a centre channel
// (front or rear) to both sides at -3 dB, side and rear channels to their
// own side at -3 dB, and the LFE channel is dropped (a game's speakers
// rarely have a subwoofer, and bass doubled into the mains booms).
//
// The Ogg Vorbis loader mixes wide streams with it, by the Vorbis channel
// order; the asset converter mixes wide files of any format the same way,
// by the channel map the file declares or its format's usual order.
#pragma once

namespace tessary {

enum class Speaker {
    kFrontLeft,
    kFrontRight,
    kCentre,  // front centre, or rear centre
    kLfe,
    kLeft,    // side or rear left
    kRight,   // side or rear right
};

// A channel's share of the left and the right output.
struct SideWeights {
    double left;
    double right;
};

constexpr double kMinus3dB = 0.70710678118654752;

constexpr SideWeights WeightsOf(Speaker speaker) {
    switch (speaker) {
        case Speaker::kFrontLeft: return {1.0, 0.0};
        case Speaker::kFrontRight: return {0.0, 1.0};
        case Speaker::kCentre: return {kMinus3dB, kMinus3dB};
        case Speaker::kLfe: return {0.0, 0.0};
        case Speaker::kLeft: return {kMinus3dB, 0.0};
        case Speaker::kRight: return {0.0, kMinus3dB};
    }
    return {0.0, 0.0};
}

// The channel orders with a defined layout go up to eight channels.
constexpr int kMaxLayoutChannels = 8;

// The Vorbis channel order for three to eight channels (one and two are
// mono and L R):
//   3 L C R   4 FL FR RL RR   5 FL C FR RL RR   6 FL C FR RL RR LFE
//   7 FL C FR SL SR RC LFE   8 FL C FR SL SR RL RR LFE
constexpr Speaker kVorbisOrder[kMaxLayoutChannels + 1][kMaxLayoutChannels] = {
    {}, {}, {},
    {Speaker::kFrontLeft, Speaker::kCentre, Speaker::kFrontRight},
    {Speaker::kFrontLeft, Speaker::kFrontRight, Speaker::kLeft, Speaker::kRight},
    {Speaker::kFrontLeft, Speaker::kCentre, Speaker::kFrontRight, Speaker::kLeft, Speaker::kRight},
    {Speaker::kFrontLeft, Speaker::kCentre, Speaker::kFrontRight, Speaker::kLeft, Speaker::kRight, Speaker::kLfe},
    {Speaker::kFrontLeft, Speaker::kCentre, Speaker::kFrontRight, Speaker::kLeft, Speaker::kRight,
     Speaker::kCentre, Speaker::kLfe},
    {Speaker::kFrontLeft, Speaker::kCentre, Speaker::kFrontRight, Speaker::kLeft, Speaker::kRight,
     Speaker::kLeft, Speaker::kRight, Speaker::kLfe},
};

// The usual layouts of files that declare no speakers (a plain WAV or AIFF
// of more than two channels), in the order of WAVE_FORMAT_EXTENSIBLE's
// speaker bits, as FLAC and most tools take them:
//   3 FL FR FC   4 FL FR BL BR   5 FL FR FC BL BR   6 FL FR FC LFE BL BR
//   7 FL FR FC LFE BC SL SR   8 FL FR FC LFE BL BR SL SR
constexpr Speaker kWaveOrder[kMaxLayoutChannels + 1][kMaxLayoutChannels] = {
    {}, {}, {},
    {Speaker::kFrontLeft, Speaker::kFrontRight, Speaker::kCentre},
    {Speaker::kFrontLeft, Speaker::kFrontRight, Speaker::kLeft, Speaker::kRight},
    {Speaker::kFrontLeft, Speaker::kFrontRight, Speaker::kCentre, Speaker::kLeft, Speaker::kRight},
    {Speaker::kFrontLeft, Speaker::kFrontRight, Speaker::kCentre, Speaker::kLfe, Speaker::kLeft, Speaker::kRight},
    {Speaker::kFrontLeft, Speaker::kFrontRight, Speaker::kCentre, Speaker::kLfe, Speaker::kCentre, Speaker::kLeft,
     Speaker::kRight},
    {Speaker::kFrontLeft, Speaker::kFrontRight, Speaker::kCentre, Speaker::kLfe, Speaker::kLeft, Speaker::kRight,
     Speaker::kLeft, Speaker::kRight},
};

}  // namespace tessary
