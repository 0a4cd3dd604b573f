// SQL line list.
#include "platform/data/SqlLines.h"


namespace reinf::data {

void SqlLines::clear()
{
    // Each mutating method ends in changed(), which lets the owning Query close and re-prepare.
    m_lines.clear();
    changed();
}

void SqlLines::add(const QString &line)
{
    m_lines.append(line);
    changed();
}

void SqlLines::setText(const QString &text)
{
    // Split at '\n' only, so that text() gives back exactly what was set (a literal may hold
    // a carriage return).
    m_lines = text.isEmpty() ? QStringList() : text.split(u'\n');
    changed();
}

void SqlLines::setLines(const QStringList &lines)
{
    m_lines = lines;
    changed();
}

void SqlLines::insert(qsizetype index, const QString &line)
{
    // The index is clamped to [0, size], so a negative index inserts at the front and a too-large
    // one appends.
    m_lines.insert(qBound<qsizetype>(0, index, m_lines.size()), line);
    changed();
}

void SqlLines::removeAt(qsizetype index)
{
    // An out-of-range index changes nothing and sends no change notification.
    if (index >= 0 && index < m_lines.size()) {
        m_lines.removeAt(index);
        changed();
    }
}

void SqlLines::replace(qsizetype index, const QString &line)
{
    if (index >= 0 && index < m_lines.size()) {
        m_lines[index] = line;
        changed();
    }
}

void SqlLines::truncateFrom(qsizetype index)
{
    if (index >= 0 && index < m_lines.size()) {
        m_lines.erase(m_lines.begin() + index, m_lines.end());
        changed();
    }
}

qsizetype SqlLines::indexContaining(const QString &needle) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).contains(needle))
            return i;
    }
    return -1;
}

qsizetype SqlLines::lastIndexContaining(const QString &needle) const
{
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        if (m_lines.at(i).contains(needle))
            return i;
    }
    return -1;
}

void SqlLines::replaceAfterMarker(const QString &marker, const QStringList &after)
{
    const qsizetype at = lastIndexContaining(marker);
    if (at < 0)
        m_lines.append(marker);
    else
        m_lines.erase(m_lines.begin() + at + 1, m_lines.end());
    m_lines.append(after);
    // The change is notified even when the new lines equal the old.
    changed();
}

} // namespace reinf::data
