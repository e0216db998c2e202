#pragma once
// The main window over a program folder of its own, with its message dialog, 1300 x 900 and
// shown; its settings name no textures folder, so the shipped one serves.
#include "QuillmoorTestSupport.h"
#include "app/TfrmQuillmoor.h"
#include "bus/TfrmDialog.h"

#include <memory>

struct ShownMainWindow {
    ProgramFolder folder{"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Body><Description>Config-Settings</Description>"
                         "<CenterImage>0</CenterImage><CloseImageWW>-1</CloseImageWW></Body>"};
    std::unique_ptr<TfrmQuillmoor> w;

    ShownMainWindow() {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->resize(1300, 900);
        w->show();
    }
};
