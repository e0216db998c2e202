#pragma once
#include "TActionBasic.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <array>

class TIEBitmap;
class TImageEnVect;

// The stroke shape of the four text modes: 14 text, 15 shaped text, 16 memo text and
// 17 curved text. Text is painted with the action's brush: the press places a text object
// built from the text settings on the page view, the drag moves, scales, turns or bends it
// (curved text first draws its guide line), and the release renders the text white on
// black into a mask through which the engine applies the current action.
class TActionShapeText : public TActionBasic {
public:
    static constexpr int MaxCurvePoints = 100000;

    TActionShapeText(TImageContainer* container, TDataKeeper* keeper);
    ~TActionShapeText() override;
    QString ClassName() const override { return QStringLiteral("TActionShapeText"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;

    // Size the text object for its mode with its bottom-right corner at (x, y).
    void setTextRectangle(int x, int y);
    void setShapeRectangle(int x, int y);
    void setMemoRectangle(int x, int y);
    bool moveText(TShiftState shift, int x, int y);
    bool moveCurve(TShiftState shift, int x, int y);
    // The text object drawn alone, white on black, into an 8-bit bitmap of BoundRect's
    // size; null when the bound is empty. Owned by the caller.
    virtual TIEBitmap* renderTextToMask(int margin);

    TImageEnVect* TextView = nullptr;
    TIEBitmap* WorkBitmap = nullptr;
    int VectObject = -99;
    int CurveObject = -99;
    std::uint8_t CurveShape = 0;
    std::uint8_t MemoAlignment = 0;
    QString TextString;
    double TextAngle = 0.0;
    double SinAngle = 0.0;
    bool FlipText = false;
    double CurveDegrees = 180.0;
    bool FirstMove = false;
    std::array<TPoint, MaxCurvePoints> CurvePoints{};
    int CurveCount = 0;
    TRect BoundRect{0, 0, 0, 0};

    // The pixel height of a font as the text objects take it (negative), from its point
    // size and the screen's logical resolution.
    static int FontHeightOf(const QFont& font);
    static int PixelsPerInch();

protected:
    // Width and height of a text in the text object's font at the given height.
    QSize measure(const QString& text, int fontHeight) const;
    // The font size in points of a (negative pixel) font height.
    static int pointsOf(int fontHeight);
    int textMode() const { return m_mode; }
    QString memoText() const;
    bool nothingToPaint() const;
    void removeObjects();

private:
    int m_mode = 0;
    QPointer<TImageEnVect> m_viewGuard;
};
