// Inside the USER layer: the measure a dialog is laid out in, which the dialog model and the
// backend that draws its view share.
#pragma once

namespace win16 {

// Dialog units to pixels, from the average character width and the height of the dialog's font:
// a quarter of the width and an eighth of the height make one dialog unit.
struct BaseUnits {
    int width;
    int height;
};

} // namespace win16
