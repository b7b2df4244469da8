// Skin buttons that draw their pictures and nothing of the toolkit's own button look.
#pragma once

class wxWindow;

// Takes away the theme's background, border and shadow in every state (at rest, under the
// pointer, pressed), so a button shows only its picture, and one without a picture (its
// rectangle leaves the skin's pictures) shows nothing but the window behind it. The focus
// outline the keyboard needs is left alone.
void ShowPictureOnly(wxWindow* button);
