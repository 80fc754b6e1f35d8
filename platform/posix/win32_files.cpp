// CreateFileA, ReadFile, WriteFile, GetOverlappedResult, CancelIo and
// CloseHandle of the POSIX layer. Each holds the layer lock (layer_lock.h).
#include <memory>
#include <optional>
#include <string>

#include "device_names.h"
#include "device_registry.h"
#include "gateway_address.h"
#include "layer_lock.h"
#include "overlapped_io.h"
#include "socket_device.h"
#include "tty_device.h"
#include "win32_api.h"

using kv::posix::Call;
using kv::posix::CommDevice;
using kv::posix::IoKind;
using kv::posix::LayerLock;
using kv::posix::Lookup;
using kv::posix::PendingIo;

// Tries the kinds of device in turn, gateway socket, provider, then terminal, and registers the
// one that opened to get its handle. Each failure sets the thread's last error and returns
// INVALID_HANDLE_VALUE, never null.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                          LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE) {
  // Serial devices are never shared, whatever the share mode asks for.
  if (fileName == nullptr || creationDisposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string name = fileName;
  const std::optional<std::string> path = kv::posix::DevicePath(name);
  if (!path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  std::unique_ptr<CommDevice> device;
  // A gateway is connected to before the lock is taken: the connect waits.
  const bool gateway = kv::gateway::NamesGateway(*path);
  // A failed connect leaves device null and error set. The test below then skips provider and
  // terminal, so a gateway path never falls through to them.
  if (gateway) device = kv::posix::SocketDevice::Open(*path, error);
  LayerLock lock = kv::posix::LockLayer();
  // A true result from the provider settles the matter even when device is still null: the
  // terminal is not tried, and the null check below reports the provider's error.
  if (!gateway && !kv::posix::OpenThroughProvider(name, *path, device, error))
    device = kv::posix::TtyDevice::Open(*path, desiredAccess, error);
  if (device == nullptr) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  device->overlappedHandle = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
  // Taken before the move, because device no longer owns the object afterwards. The pointer is
  // used only under the lock taken above.
  CommDevice* opened = device.get();
  HANDLE handle = kv::posix::AddObject(std::move(device), error);
  // AddObject signals failure with null, while callers of CreateFileA test for
  // INVALID_HANDLE_VALUE, so the one is turned into the other.
  if (handle == nullptr) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  opened->Record(Call::kCreateFile, 0, ERROR_SUCCESS, 0);
  return handle;
}

// Packs the request into a PendingIo and leaves the rest to StartOperation, whose result is the
// caller's. WriteFile differs only in the kind and in which buffer pointer it fills.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead,
                     LPDWORD numberOfBytesRead, LPOVERLAPPED overlapped) {
  LayerLock lock = kv::posix::LockLayer();
  CommDevice* device = Lookup<CommDevice>(file);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  PendingIo io;
  io.kind = IoKind::kRead;
  io.file = file;
  io.overlapped = overlapped;
  io.readBuffer = static_cast<BYTE*>(buffer);
  io.length = numberOfBytesToRead;
  return kv::posix::StartOperation(lock, *device, io, numberOfBytesRead);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite,
                      LPDWORD numberOfBytesWritten, LPOVERLAPPED overlapped) {
  LayerLock lock = kv::posix::LockLayer();
  CommDevice* device = Lookup<CommDevice>(file);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  PendingIo io;
  io.kind = IoKind::kWrite;
  io.file = file;
  io.overlapped = overlapped;
  io.writeBuffer = static_cast<const BYTE*>(buffer);
  io.length = numberOfBytesToWrite;
  return kv::posix::StartOperation(lock, *device, io, numberOfBytesWritten);
}

BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped,
                                LPDWORD numberOfBytesTransferred, BOOL wait) {
  LayerLock lock = kv::posix::LockLayer();
  if (Lookup<CommDevice>(file) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD transferred = 0;
  const BOOL ok = kv::posix::OperationResult(lock, file, overlapped, &transferred, wait);
  // Saved at once, since the calls that follow could change the thread's last error; it is put
  // back just before the return. After a success the last error therefore reads ERROR_SUCCESS.
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (numberOfBytesTransferred != nullptr) *numberOfBytesTransferred = transferred;
  // Looked up afresh because a wait may let the lock go, and another thread may close the handle
  // meanwhile. If it is gone, only the record is skipped; the result still reaches the caller.
  if (CommDevice* still = Lookup<CommDevice>(file))
    still->Record(Call::kGetOverlappedResult, static_cast<DWORD>(wait), error, transferred);
  SetLastError(error);
  return ok;
}

BOOL WINAPI CancelIo(HANDLE file) {
  LayerLock lock = kv::posix::LockLayer();
  CommDevice* device = Lookup<CommDevice>(file);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // What has completed by now is not cancelled.
  kv::posix::ProgressOperations(lock, kv::posix::Concern{.file = file});
  // A drain may have let the lock go: the handle may be gone by now.
  device = Lookup<CommDevice>(file);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Reads, writes and event waits on this handle alike end with ERROR_OPERATION_ABORTED. Having
  // nothing pending is no error: the call still returns TRUE.
  kv::posix::AbortOperations(file, kv::posix::kAllKinds, ERROR_OPERATION_ABORTED);
  device->Record(Call::kCancelIo, 0, ERROR_SUCCESS, 0);
  return TRUE;
}

// Takes any registered object, events as well as devices. Only a device has operations to abort
// and a call to record.
BOOL WINAPI CloseHandle(HANDLE object) {
  // Destroyed once the lock is let go: closing a terminal may wait for the
  // output it still holds to drain.
  std::unique_ptr<kv::posix::KernelObject> closed;
  LayerLock lock = kv::posix::LockLayer();
  kv::posix::KernelObject* found = kv::posix::LookupObject(object);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (auto* device = dynamic_cast<CommDevice*>(found)) {
    // Must come before RemoveObject, so that no pending operation is left naming a handle that is
    // gone.
    kv::posix::AbortOperations(object, kv::posix::kAllKinds, ERROR_OPERATION_ABORTED);
    device->Record(Call::kCloseHandle, 0, ERROR_SUCCESS, 0);
  }
  // Ownership moves to a variable declared before the lock. Locals are destroyed in reverse order,
  // so the object outlives the lock; the explicit unlock states that order openly.
  closed = kv::posix::RemoveObject(object);
  lock.unlock();
  return TRUE;
}
