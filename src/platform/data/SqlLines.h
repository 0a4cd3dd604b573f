// SQL held as a list of lines: callers add lines, the framework rewrites the lines after its
// marker comments ("/* Clausula WHERE */", "/* Clausula ORDER BY */"). Every change closes the
// owning query, as changing a query's SQL does.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace reinf::data {

class SqlLines {
public:
    SqlLines() = default;
    SqlLines(const SqlLines &) = delete;
    SqlLines &operator=(const SqlLines &) = delete;

    const QStringList &lines() const { return m_lines; }
    qsizetype size() const { return m_lines.size(); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    const QString &at(qsizetype i) const { return m_lines.at(i); }
    // The lines joined with '\n' (what is sent to the database).
    QString text() const { return m_lines.join(u'\n'); }

    void clear();
    void add(const QString &line);
    SqlLines &operator<<(const QString &line)
    {
        add(line);
        return *this;
    }
    // Replaces everything: `text` is split at '\n' (text() joins with '\n' again).
    void setText(const QString &text);
    void setLines(const QStringList &lines);
    void insert(qsizetype index, const QString &line);
    void removeAt(qsizetype index);
    void replace(qsizetype index, const QString &line);
    // Removes the line at `index` and every line after it.
    void truncateFrom(qsizetype index);

    // Index of the first / last line containing `needle` (case-sensitive), -1 when none.
    qsizetype indexContaining(const QString &needle) const;
    qsizetype lastIndexContaining(const QString &needle) const;
    // Keeps everything up to the last line holding `marker`, appends `after` behind it; appends
    // the marker line first when the SQL has none.
    void replaceAfterMarker(const QString &marker, const QStringList &after);

    // Called after every change (the owner closes and forgets its prepared statement).
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

private:
    void changed()
    {
        if (m_onChange)
            m_onChange();
    }
    QStringList m_lines;
    std::function<void()> m_onChange;
};

} // namespace reinf::data
