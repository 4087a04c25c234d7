#pragma once
// Takes a fuzz input apart: numbers and pieces of bytes from its front, the
// way each harness needs them. Past the end everything is zero or empty.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

class TFuzzInput {
public:
    TFuzzInput(const uint8_t* data, size_t size) : m_data(reinterpret_cast<const char*>(data)), m_size(size) {}
    bool AtEnd() const { return m_pos >= m_size; }
    unsigned Byte() { return m_pos < m_size ? static_cast<unsigned char>(m_data[m_pos++]) : 0u; }
    // Up to `max` bytes, the count taken from the input.
    QByteArray Piece(size_t max)
    {
        const size_t n = max == 0 ? 0 : Byte() % (max + 1);
        return Take(n);
    }
    QByteArray Take(size_t n)
    {
        n = n < m_size - m_pos ? n : m_size - m_pos;
        QByteArray out(m_data + m_pos, qsizetype(n));
        m_pos += n;
        return out;
    }
    QByteArray Rest() { return Take(m_size - m_pos); }

private:
    const char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
