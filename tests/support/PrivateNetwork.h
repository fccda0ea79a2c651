#pragma once
// A private network for tests of the program's server: two network namespaces joined by a veth
// pair. The program's side holds 10.77.0.1/24; the clients' side holds the phone (10.77.0.2),
// neighbours on the same /24 (10.77.0.3 to 10.77.0.7) and an outsider off it (10.78.0.4),
// which the program's side reaches over the same link. Names carry the process id, so runs side
// by side do not meet; the destructor removes both namespaces, and the link with them.

#include <functional>
#include <string>
#include <vector>

namespace testenv {

class PrivateNetwork {
 public:
  static constexpr const char* kProgram = "10.77.0.1";
  static constexpr const char* kPhone = "10.77.0.2";
  static constexpr const char* kNeighbours[] = {"10.77.0.3", "10.77.0.4", "10.77.0.5", "10.77.0.6", "10.77.0.7"};
  static constexpr const char* kOutsider = "10.78.0.4";

  PrivateNetwork();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  // Unavailable: namespaces cannot be made here at all (no privilege, no ip program). Ready:
  // everything is set up. Why() says what failed.
  bool Unavailable() const { return unavailable_; }
  bool Ready() const { return ready_; }
  const std::string& Why() const { return why_; }

  // Runs fn on a thread of its own inside the program's namespace and waits for it; false when
  // that thread could not enter it. What the thread creates (sockets, threads) belongs there.
  bool OnProgramSide(const std::function<void()>& fn) const;
  // argv to be run inside the clients' namespace.
  std::vector<std::string> OnClientSide(std::vector<std::string> argv) const;

 private:
  bool Run(const std::vector<std::string>& argv);

  std::string program_, clients_;  // namespace names
  bool unavailable_ = false;
  bool ready_ = false;
  std::string why_;
};

}  // namespace testenv
