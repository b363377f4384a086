// The one helper of the reference backend that its Range reader uses (a multipart boundary): the
// real one draws random bytes from libsodium; a fixed boundary keeps a run reproducible.
#include "backend.h"

std::string tb::randomHex(size_t bytes)
{
    return std::string(2 * bytes, 'b');
}
