#pragma once
// The geometry of one drag of the warp tool: for every output pixel, the
// point of the input image it shows. Built from the warp settings, the drag
// (start and end) and the brush radius; pure arithmetic, no pixels.
//
// Radius: the drag length for the modes previewed with a circle (blob, blub,
// splash, disorder, explode, implode) and for the twirls; the brush radius for
// the modes previewed with a line (smear, move, the ripples, motion, waves).
#include <krengine.h>

#include <array>
#include <cstdint>

namespace kre {

enum WarpMode {
    kWarpSmear = 0, kWarpMove = 1, kWarpBlob = 2, kWarpBlub = 3, kWarpRipples = 4, kWarpLongRipple = 5,
    kWarpBalloon = 6, kWarpDoubleBalloon = 7, kWarpSplash = 8, kWarpInsideTwirl = 9, kWarpOutsideTwirl = 10,
    kWarpFullTwirl = 11, kWarpDisorder = 12, kWarpMotion = 13, kWarpWavesHorizontal = 14, kWarpWavesVertical = 15,
    kWarpExplode = 16, kWarpImplode = 17, kWarpQuadrangle = 18, kWarpMesh = 19
};

class WarpField {
public:
    struct Drag {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    // settings are read once here (the record can hold any value).
    WarpField(const structWarpSettings& settings, const Drag& drag, double brushRadius, std::uint32_t seed);

    // False for the modes the drag tool does not warp (quadrangle, mesh, unknown).
    bool valid() const { return valid_; }
    // Image pixels that may change (not clipped); empty when nothing moves.
    TkreRect region() const;
    // Number of input samples averaged per pixel (motion blur takes several).
    int samples() const { return samples_; }
    // Source point of output pixel (x, y) for sample k, in image coordinates.
    void source(double x, double y, int k, double& qx, double& qy) const;
    // Columns [a, b) of image row y outside which every pixel keeps its own
    // value (a >= b: the whole row does).
    void rowSpan(int y, int& a, int& b) const;
    // Source points of n pixels of image row y from column x0, written as
    // cv::remap maps of a bottom-up image of surfaceHeight rows.
    void sourceRow(int x0, int y, int n, int k, int surfaceHeight, float* mapX, float* mapY) const;

private:
    bool balloonMode() const;
    double falloff(double t) const;   // 1 at the centre, 0 at the rim (t = 1)
    int moveSteps() const;            // the steps a move is carried in
    static constexpr double kTwirlFade = 0.6;   // where the outer and full twirls start to fade
    double noise(double x, double y, int channel) const;   // -1..1, fixed per drag
    double angularNoise(double angle) const;                // -1..1, smooth around the circle
    // Distance of (x, y) to the drag segment and the segment parameter 0..1.
    double toSegment(double x, double y, double& s) const;

    bool valid_ = false;
    int mode_ = 0;
    Drag d_;
    double dx_ = 0, dy_ = 0, length_ = 0;
    double radius_ = 1;         // brush radius or drag length, by mode
    double strength_ = 1;       // Strength / 100
    bool quadratic_ = false;
    double bq_ = 1;
    double angle_ = 0;          // the drag's angle (radians, anticlockwise on the screen)
    double amplitude_ = 0;
    double wavelength_ = 1;
    double amount_ = 0;
    int samples_ = 1;
    std::uint32_t seed_ = 0;
    std::array<double, 24> splash_{};
};

// Strength factor of a settings record: the presets 2, 1, 0.5 or the custom
// value / 100, clamped to 0.1-5.
double warpStrength(const structWarpSettings& s);

} // namespace kre
