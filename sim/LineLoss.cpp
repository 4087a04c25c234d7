/*
 * Drops the bus's buffered output, held bytes, prefix and current command when the line is lost.
 */
#include "Bus.h"

namespace otlsim {

void Bus::LineLost()
{
    m_out.clear();
    m_held.clear();
    m_prefix.clear();
    m_cur.clear();
    m_curEchoed = false;
    m_vanishDue = false;
}

} // namespace otlsim
