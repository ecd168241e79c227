# zelk from Python through ctypes: a translator pushed its input in pieces,
# with its output collected from the callback. Run as
#   python3 example.py /usr/lib/libzelk.so.2
import ctypes
import sys

lib = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else "libzelk.so.2")

# int zelk_write_fn(void *context, const char *bytes, size_t length)
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)
lib.zelk_translator_new.restype = ctypes.c_void_p
lib.zelk_translator_new.argtypes = [ctypes.c_int, WRITE, WRITE, ctypes.c_void_p]
lib.zelk_translator_feed.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
lib.zelk_translator_finish.argtypes = [ctypes.c_void_p]
lib.zelk_translator_accepted.argtypes = [ctypes.c_void_p]
lib.zelk_translator_free.argtypes = [ctypes.c_void_p]
lib.zelk_version.restype = ctypes.c_char_p

out, err = bytearray(), bytearray()

def collect(into):
    def write(context, data, length):
        into.extend(ctypes.string_at(data, length))
        return 0
    return WRITE(write)

# The callbacks must stay referenced for as long as the translator lives.
write_out, write_err = collect(out), collect(err)
t = lib.zelk_translator_new(1, write_out, write_err, None)
for piece in [b"x = f(a", b", 2)\ny = -a", b".f + 0.5\n"]:
    lib.zelk_translator_feed(t, piece, len(piece))
print(out.decode(), end="")  # both lines are out before the end
status = lib.zelk_translator_finish(t)
accepted = lib.zelk_translator_accepted(t)
lib.zelk_translator_free(t)

assert out == (b"VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n"
               b"VAR[a]NUM[-1.000000e+00]EXEC[:mul,2]EXEC[f,1]NUM[5.000000e-01]EXEC[:add,2]=>y\n"), out
assert err == b"" and status == 1 and accepted == 1, (err, status, accepted)
print("zelk", lib.zelk_version().decode(), "from Python: status", status)
