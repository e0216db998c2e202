#pragma once

// Layer frame options of the layers panel, applied to every page.
struct structLayerOptions {
    unsigned char DrawOuter = 0;
    unsigned char DrawBox = 0;
};
