#include "tile_layout.h"

#include <algorithm>

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

namespace quorvel::station {

namespace {

QFont Sized(const QFont& base, int pixels, bool bold) {
  QFont font(base);
  font.setPixelSize(std::max(1, pixels));
  font.setBold(bold);
  return font;
}

int LineHeight(const QFont& font) { return QFontMetrics(font).height(); }

// `text` in at most `most` lines no wider than `width`; the last one elided when more is left.
QStringList Wrap(const QString& text, const QFont& font, int width, int most) {
  QStringList lines;
  if (text.isEmpty() || most <= 0 || width <= 0) return lines;
  const QFontMetrics metrics(font);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (lines.size() == most - 1) {
      lines << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      break;
    }
    // The layout's idea of a line's width and the metrics' may differ by a pixel: elide to be sure.
    lines << metrics.elidedText(text.mid(line.textStart(), line.textLength()).trimmed(), Qt::ElideRight, width);
  }
  layout.endLayout();
  return lines;
}

// One part of the middle column: its lines, each of `height` pixels.
struct Part {
  QFont font;
  QStringList lines;
  int height = 0;
  bool isState = false;
  bool isProgress = false;
  int Height() const { return height * static_cast<int>(isProgress ? 1 : lines.size()); }
};

}  // namespace

TileLayout LayOutTile(const QSize& size, const TileTexts& texts, const QFont& base) {
  TileLayout result;
  const int pad = std::clamp(std::min(size.width(), size.height()) / 24, 3, 10);
  const QRect inner = QRect(QPoint(0, 0), size).adjusted(pad, pad, -pad, -pad);
  if (inner.width() < 8 || inner.height() < 8) return result;
  const int width = inner.width();

  // Lines read at a few metres on a 64-unit grid at 1920x1080 and do not shout on a big tile.
  const int px = std::clamp(std::min(size.height() / 11, size.width() / 15), 9, 24);
  const QFont plain = Sized(base, px, false);
  const QFont strong = Sized(base, px, true);
  const int line = LineHeight(strong);
  // The reason under the word, and the socket's label no smaller, so the operator finds the
  // socket as easily as reads why it stopped.
  const QFont reason = Sized(base, px * 5 / 4, true);
  const int labelLine = LineHeight(reason);
  int top = inner.top();
  int bottom = inner.bottom() + 1;

  const auto place = [&](const QRect& rect, const QFont& font, const QString& text,
                         Qt::Alignment alignment, Qt::TextElideMode elide, bool isState = false) {
    const QString fitted = QFontMetrics(font).elidedText(text, elide, rect.width());
    if (!fitted.isEmpty()) result.texts.push_back({rect, font, fitted, alignment, isState});
  };

  // The label and the chip share the top line; the chip takes what it needs, up to two fifths.
  if (bottom - top >= labelLine && (!texts.label.isEmpty() || !texts.chip.isEmpty())) {
    const int chipWidth =
        texts.chip.isEmpty() ? 0 : std::min(QFontMetrics(strong).horizontalAdvance(texts.chip) + 1, width * 2 / 5);
    const int gap = chipWidth ? px / 2 : 0;
    place({inner.left(), top, width - chipWidth - gap, labelLine}, reason, texts.label,
          Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    if (chipWidth)
      place({inner.right() + 1 - chipWidth, top, chipWidth, labelLine}, strong, texts.chip,
            Qt::AlignRight | Qt::AlignVCenter, Qt::ElideRight);
    top += labelLine;
  }
  if (bottom - top >= 2 * line && !texts.counts.isEmpty()) {
    QString counts = texts.counts.back();
    for (const QString& form : texts.counts)
      if (QFontMetrics(plain).horizontalAdvance(form) <= width) {
        counts = form;
        break;
      }
    place({inner.left(), bottom - line, width, line}, plain, counts, Qt::AlignCenter, Qt::ElideRight);
    bottom -= line;
  }

  // The middle column: the word first, then what matters most, while there is room.
  const int room = bottom - top;
  const QFont wordAtLeast = Sized(base, std::max(9, px), true);
  if (texts.state.isEmpty() || room < LineHeight(wordAtLeast)) return result;
  int left = room - LineHeight(wordAtLeast);

  const QFont hint = Sized(base, std::max(9, px * 9 / 10), false);
  const QStringList reasonLines = Wrap(texts.message, reason, width, 3);
  const QStringList hintLines = Wrap(texts.detail, hint, width, 3);
  Part message{reason, {}, LineHeight(reason)};
  Part detail{hint, {}, LineHeight(hint)};
  Part step{plain, {}, line};
  Part serial{strong, {}, line};
  Part bar{plain, {}, std::max(6, px * 2 / 3), false, true};
  bool showBar = false;
  const auto take = [&left](Part& part, const QString& text) {
    if (text.isEmpty() || left < part.height) return;
    part.lines << text;
    left -= part.height;
  };
  if (!reasonLines.isEmpty()) take(message, reasonLines.front());
  take(step, QFontMetrics(plain).elidedText(texts.step, Qt::ElideRight, width));
  if (texts.progress && left >= bar.height) {
    showBar = true;
    left -= bar.height;
  }
  take(serial, QFontMetrics(strong).elidedText(texts.serial, Qt::ElideRight, width));
  // A reason cut short ends in an ellipsis, so the last line taken is elided afresh.
  for (int i = 1; i < reasonLines.size() && left >= message.height; ++i) take(message, reasonLines[i]);
  if (message.lines.size() < reasonLines.size() && !message.lines.isEmpty())
    message.lines.back() = QFontMetrics(reason).elidedText(
        message.lines.back() + QChar(0x2026), Qt::ElideRight, width);
  for (const QString& text : hintLines) take(detail, text);

  // The word: as big as the room left, a third of the tile and its width allow.
  constexpr int kReference = 100;
  const int wordWidth = std::max(1, QFontMetrics(Sized(base, kReference, true)).horizontalAdvance(texts.state));
  int wordPx = std::min({kReference * width / wordWidth, size.height() / 3, kReference * 2});
  const int wordRoom = left + LineHeight(wordAtLeast);
  while (wordPx > 9 && (LineHeight(Sized(base, wordPx, true)) > wordRoom ||
                        QFontMetrics(Sized(base, wordPx, true)).horizontalAdvance(texts.state) > width))
    --wordPx;
  Part word{Sized(base, wordPx, true), {texts.state}, LineHeight(Sized(base, wordPx, true)), true};

  std::vector<Part*> column{&word, &message, &detail, &step};
  if (showBar) column.push_back(&bar);
  column.push_back(&serial);
  int used = 0;
  for (const Part* part : column)
    if (part->isProgress || !part->lines.isEmpty()) used += part->Height();
  int y = top + std::max(0, (room - used) / 2);
  for (const Part* part : column) {
    if (part->isProgress) {
      const int barWidth = std::min(width, std::max(width * 4 / 5, 40));
      result.progress = QRect(inner.left() + (width - barWidth) / 2, y + part->height / 6, barWidth,
                              part->height - part->height / 3);
      y += part->height;
      continue;
    }
    for (const QString& text : part->lines) {
      place({inner.left(), y, width, part->height}, part->font, text, Qt::AlignCenter, Qt::ElideRight,
            part->isState);
      y += part->height;
    }
  }
  return result;
}

}  // namespace quorvel::station
