#pragma once

// Makes the program's own controls known to assistive technology and to UI automation
// the way Qt's own widgets are: buttons, elevator buttons and check labels are announced
// as buttons or check boxes named by their hint (or caption), sliders as sliders.
// Installing twice does nothing more.
namespace AccessibleControls {
void Install();
}
