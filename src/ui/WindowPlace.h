#pragma once
// Where a window stands on the screen, as the preferences and the sandbox
// information files keep it ('WGeo': the frame as top, left, bottom, right,
// signed 16-bit big-endian), and keeping a rectangle on a screen that exists.

#include <QRect>
#include <cstdint>
#include <optional>
#include <vector>

std::vector<uint8_t> GeometryBytes(QRect const& frame);
// The rectangle of a stored record; none for a record of the wrong size or
// one too small to be a window.
std::optional<QRect> GeometryRect(std::vector<uint8_t> const& bytes);
// The rectangle itself when its centre is on a screen; otherwise moved to
// `fallback` (and made no larger than the primary screen).
QRect KeptOnScreen(QRect r, QPoint fallback);
