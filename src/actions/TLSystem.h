#pragma once
#include "vcl/TPoint.h"

#include <QString>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

// The plant turtle of the ornament action: builds a word from a grammar text (statements
// "leftangle=..;", "rightangle=..;", "axiom=..;" and "rule=P=>S;") and walks it, handing
// out one stroke segment at a time: a copy of the guide polyline, scaled and turned.
// '$' and '#' open and close a nesting level whose depth and width and capacity scales
// the caller reads after each segment.
class TLSystem {
public:
    struct TParams {
        float Length = 0.0f;
        float LengthFactor = 1.0f;
        float WidthFactor = 1.0f;
        float CapacityFactor = 0.5f;
        float RandAngle = 0.1f;
        float LaiFactor = 0.0f;
        float RaiFactor = 0.0f;
        bool ApplyLengthFactor = false;
        bool ApplyWidthFactor = false;
        bool ApplyCapacityFactor = false;
        bool RandomAngles = false;
        bool AngleIncrements = false;
    };
    struct TState {
        float Heading = 0.0f;
        TPoint Position;
        int Depth = 0;
        float LengthScale = 1.0f;
        float WidthScale = 1.0f;
        float CapacityScale = 1.0f;
    };

    // Results of build besides the word.
    enum { ErrorNone = 0, ErrorNoAxiom = 1, ErrorNoRule = 2 };

    TLSystem();

    void setParams(const TParams& params);
    // Parses the grammar text, takes its angles and rewrites its axiom `iterations` times.
    // error: ErrorNone, ErrorNoAxiom or ErrorNoRule (then the word is empty).
    std::string build(const QString& text, unsigned iterations, int& error);
    std::string build(const std::string& axiom, const std::vector<std::string>& rules,
                      const std::vector<int>& alternatives, unsigned iterations);
    void initParser(const std::string& program, char mode, const std::vector<TPoint>* guide);
    // The next segment, or null at the end of the word. Valid until the next call.
    const std::vector<TPoint>* goParser();

    // The guide copied from start, its steps scaled by scale and turned by angle about
    // start; the number of points.
    int curveGeometry(const std::vector<TPoint>& guide, float scale, float angle, TPoint start);

    // The turtle's uniform generator: 0..32767. Seed sets its state.
    static int Random();
    static void Seed(unsigned seed);

    // Longest word a rewriting may build; passes past it are not made.
    std::size_t MaxWordLength;
    // Rewriting passes the last build made, and whether it stopped before the length cap.
    unsigned PassesMade = 0;
    bool Capped = false;

    std::vector<TPoint> Guide;
    std::vector<TPoint> Segment;
    TPoint Position;
    unsigned Index = 0;
    std::string Program;
    float InitialHeading = 0.0f;
    TParams Params;
    float LeftAngle;
    float RightAngle;
    TState Branch;
    TState Scales;
    std::deque<TState> BranchStack;
    std::deque<TState> ScaleStack;
    char Mode = 'T';

    int Depth() const { return Scales.Depth; }
    float WidthScale() const { return Scales.WidthScale; }
    float CapacityScale() const { return Scales.CapacityScale; }

private:
    float randomPart(float turn) const;
};
