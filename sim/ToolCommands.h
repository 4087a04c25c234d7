#pragma once
// Where the commands of the technician's tools end: the output-module switch,
// the function-set commands and the printouts a device test asks for. Bus::Frame
// asks here first, so these forms need no case of their own there.
#include <QByteArray>

namespace otlsim {

enum class ToolFraming { NotMine, Incomplete, Complete };
ToolFraming FrameToolCommand(const QByteArray& cmd);

} // namespace otlsim
