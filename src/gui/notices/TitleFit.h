#pragma once

class QLabel;

namespace ombrel {

// Keeps an app bar title whole in a narrow window: whenever the label is resized, its
// font shrinks from the app bar's 20 px, down to 14 px at the least, until the text fits.
void fitTitleToWidth(QLabel* title);

} // namespace ombrel
