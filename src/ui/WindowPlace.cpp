/*
 * Converts a window frame to and from its eight-byte stored record, and moves a frame whose centre
 * lies on no screen back into view.
 */
#include "ui/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

std::vector<uint8_t> GeometryBytes(QRect const& r)
{
    std::vector<uint8_t> out;
    // Bottom and right are stored exclusive: left 10, top 20, 300 by 200 gives 20, 10, 220, 310.
    for (int v : {r.top(), r.left(), r.top() + r.height(), r.left() + r.width()}) {
        auto const c = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768, 32767)));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    return out;
}

std::optional<QRect> GeometryRect(std::vector<uint8_t> const& b)
{
    if (b.size() != 8)
        return std::nullopt;
    auto at = [&](int i) { return static_cast<int16_t>((b[size_t(i) * 2] << 8) | b[size_t(i) * 2 + 1]); };
    // Minus one restores the exclusive edges, so 220 and 310 give height 200 and width 300 again.
    QRect const r(QPoint(at(1), at(0)), QPoint(at(3) - 1, at(2) - 1));
    if (r.width() < 100 || r.height() < 60)
        return std::nullopt;
    return r;
}

QRect KeptOnScreen(QRect r, QPoint fallback)
{
    if (QGuiApplication::screenAt(r.center()))
        return r;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        r.setSize(r.size().boundedTo(primary->availableGeometry().size()));
    r.moveTopLeft(fallback);
    return r;
}
