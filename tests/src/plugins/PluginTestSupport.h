#pragma once
// A page stand-in for the plug-in panels' tests: a keeper, a view with one layer bound to
// the painting engine, and a bus slot answering the main window's codes the panels send.
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "bus/BusMessages.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class PageStandIn {
public:
    TDataKeeper keeper;
    TImageEnVect view;
    TImageContainer container;
    TImageContainer upper;                  // a second layer, made by addUpperLayer
    TImageContainer* current = &container;  // the container the panels work on
    bool answerContainer = true;
    int containerQuestions = 0;
    std::vector<std::unique_ptr<TIEBitmap>> newPages;

    PageStandIn() {
        sigbus::Open();
        sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
        sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(this, &PageStandIn::mainGlobalSlot));
        container.GeneralOptions = keeper.GeneralOptions;
        keeper.SelectionSettings->Feather = 0;
    }
    ~PageStandIn() { sigbus::Close(); }

    void* mainGlobalSlot(int code, void* data) {
        if (code == BUS_GET_CURRENT_CONTAINER) {
            ++containerQuestions;
            return answerContainer ? current : nullptr;
        }
        if (code == BUS_NEW_PAGE_FROM_BITMAP && data) {
            auto copy = std::make_unique<TIEBitmap>();
            copy->Assign(*static_cast<TIEBitmap*>(data));
            newPages.push_back(std::move(copy));
        }
        return nullptr;
    }

    // A w x h layer with a pattern that differs in every channel.
    void makeLayer(int w, int h) {
        ASSERT_EQ(container.CreateQuillmoorImage(w, h, TColor(0x808080), false, &view), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) container.Bitmap->SetPixel(x, y, RGB(x * 7 % 256, y * 11 % 256, (x + y) * 5 % 256));
        kreSelectSurfaceById(container.SurfaceId);
        container.Commit();
        view.Update();
    }

    // A w x h layer placed at (x, y) of the page, with the same pattern, made current.
    void addUpperLayer(int w, int h, int x, int y) {
        TIEBitmap b(w, h, ie24RGB);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) b.SetPixel(i, j, RGB(i * 7 % 256, j * 11 % 256, (i + j) * 5 % 256));
        const int index = view.LayersAdd(ielkImage, &b);
        view.Layers(index)->PosX = x;
        view.Layers(index)->PosY = y;
        view.SetLayersCurrent(index);
        ASSERT_EQ(upper.CreateQuillmoorImage(view.Layers(index)->Bitmap()), 0);
        upper.View = &view;
        upper.GeneralOptions = keeper.GeneralOptions;
        kreSelectSurfaceById(upper.SurfaceId);
        upper.Commit();
        current = &upper;
    }

    // Every visible byte of the layer.
    std::vector<std::uint8_t> pixels() const {
        std::vector<std::uint8_t> out;
        const TIEBitmap& b = *container.Bitmap;
        for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.Width() * 3);
        return out;
    }
};

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(text);
    return f.fileName();
}
