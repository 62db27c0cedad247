// The last error of the platform layer.
#pragma once

// The system error code of the last failed call of this layer (errno on POSIX), kept per
// thread.
int os_last_error();
