// Messages of any bytes from a machine in a hosted network game, through the
// session layer and the protocol to the aircraft's handlers: the input is a
// run of frames (a 16-bit length, then the bytes); a frame whose length has
// its top bit set gets the target of a task of the sender's (so that position
// and die updates reach a replica) or of the host's aircraft (damage and the
// other events). Protocol steps run between the frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "0net/0net.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "5netcomm/5netcomm.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype.h"
#include "5session/5root.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "platform/netplay.h"

namespace {

Task* g_play = nullptr;
Task* g_aircraft = nullptr;
std::unique_ptr<platform::NetLoopback> g_net;
std::unique_ptr<platform::NetSession> g_peer;
uint32_t g_ms = 0;

Task* PlayTask() { return g_play; }
void Idle(Task* t) { t->run = nullptr; }
void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }
void InitReplica(Task* t) { PlaneReplicaInit(t, "X32", ""); }

void Setup() {
  static Session session{};
  SessionDefaults(&session);
  session.isNetworkOn = 1;
  session.gameMode = 2;
  std::snprintf(session.players[0].name, 32, "HOST");
  session.players[0].used = 1;
  SessionSetForTests(&session);
  std::ifstream in(QM_PTYPE_TEXT);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  Script* s = ScriptOpenText("MISC\\PTYPE.FLP", 75, text.data(), text.size());
  PlaneTypesRun(s);
  ScriptClose(s);
  SchedSetClock([] { return g_ms; }, [](uint32_t ms) { g_ms += ms; });
  TaskPoolInit();
  TaskType h{};
  h.Create = &InitX32;
  h.CreateReplica = &InitReplica;
  h.ReplicaUpdate = &PlaneReplicaUpdate;
  h.LocalEvent = &PlaneLocalEvent;
  h.Damage = &PlaneDamage;
  TaskTypeInstall("TASKTYPE_X32", h);
  // The refuel point a network game's aircraft look for.
  TaskType refuel{};
  refuel.Create = &Idle;
  TaskTypeInstall("TASKTYPE_STARTPOINTMA", refuel);
  // The aircraft, the stores its set-up loads (without models) and a refuel point.
  const std::string defs =
      "DefineTaskDef(\"X32\", \"TASKTYPE_X32\", \"\", \"\", 0, \"X-32\");\r\n"
      "DefineTaskDef(\"ARCHER\", \"TASKTYPE_ARCHER\", \"\", \"\", 0, \"Archer\");\r\n"
      "DefineTaskDef(\"ADDER\", \"TASKTYPE_ADDER\", \"\", \"\", 0, \"Adder\");\r\n"
      "DefineTaskDef(\"FAB500\", \"TASKTYPE_FAB500\", \"\", \"\", 0, \"FAB-500\");\r\n"
      "DefineTaskDef(\"ROCKETPOD\", \"TASKTYPE_ROCKETPOD\", \"\", \"\", 0, \"Rockets\");\r\n"
      "DefineTaskDef(\"REFUEL\", \"TASKTYPE_STARTPOINTMA\", \"\", \"\", 0, \"Refuel\");\r\n";
  TaskDefsReadText("MISC\\OBJECT.FLP", defs.data(), defs.size());
  static const GameHooks hooks{nullptr, nullptr, &PlayTask, nullptr, nullptr};
  GameSetHooks(&hooks);
  g_play = TaskCreate(nullptr, &Idle, 100, 0);
  TaskCreateFromDef(g_play, "REFUEL");
  SchedSetPaused(false);
  g_net = platform::NetLoopback::Create();
  platform::NetTransportSet(g_net.get());
  NetStartup();
}

void Step() {
  TaskRunFrame();
  NetTaskRun(nullptr);
  platform::NetEvent e;
  while (g_peer && g_peer->Poll(e)) {
    // The peer answers acknowledged messages, as a machine of the game does.
    if (e.kind != platform::NetEvent::Kind::Message || e.data.size() < 12) continue;
    const uint32_t kind = NetGet32(e.data.data() + 4);
    if (kind > 128 && kind < 256) {
      uint8_t ack[12] = {0, 0, 0, 0, 128, 0, 0, 0};
      std::memcpy(ack + 8, e.data.data() + 8, 4);
      g_peer->Send(e.player, ack, 12, false);
    }
  }
}

// A hosted game with the peer in its table and the host's own aircraft.
void EnsureGame() {
  if (NetInGame() && !NetIsClosed() && g_peer && NetPlayerIndex(g_peer->LocalId()) >= 0 &&
      g_aircraft && TaskFindById(g_aircraft->id) == g_aircraft)
    return;
  g_peer.reset();
  NetLeaveGame();
  NetProtocolReset();
  NetStartup();
  NetStartHost();
  std::string why;
  g_peer = g_net->Join(platform::NetAddress{"127.0.0.1", platform::kNetDefaultPort}, "PEER", why);
  Step();
  if (!g_aircraft || TaskFindById(g_aircraft->id) != g_aircraft) g_aircraft = TaskCreateFromDef(g_play, "X32");
  Step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  EnsureGame();
  if (!g_peer) return 0;
  const int32_t host = NetLocalPlayerId();
  const int32_t peerSlot = NetPlayerIndex(g_peer->LocalId());
  size_t at = 0;
  int frames = 0;
  while (at + 2 <= size && frames < 64) {
    const uint16_t word = uint16_t(data[at] | data[at + 1] << 8);
    at += 2;
    const size_t n = std::min<size_t>(word & 0x7FFF, size - at);
    std::string m(reinterpret_cast<const char*>(data + at), n);
    at += n;
    if ((word & 0x8000) && m.size() >= 4) {
      const int32_t target = (m[0] & 1) ? g_aircraft->id : peerSlot * 1000000 + (uint8_t(m[1]) & 7);
      NetPut32(reinterpret_cast<uint8_t*>(m.data()), uint32_t(target));
    }
    if (!m.empty()) g_peer->Send(host, m.data(), m.size(), false);
    if (++frames % 4 == 0) Step();
  }
  Step();
  Step();
  return 0;
}
