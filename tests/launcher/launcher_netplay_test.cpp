// The Netplay view, its dialogs, the room and the lobby services over a scripted netplay table
// that logs every call, and with no table at all (this host's case). Screens are drawn in a
// headless ImGui context; what a frame shows is read from ImGui's text log.
#include "launcher/launcher_footer.h"
#include "launcher/launcher_netplay.h"
#include "platform/spawn.h"
#include "setup/launcher_udp.h"
#include "tests/setup/launcher_test_support.h"
#include "tests/launcher/imgui_test_frame.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A netplay host whose answers each test sets; every call is logged by slot name.
struct FakeNet {
    // Actions such as join or start_match append here in call order, with their main arguments, so
    // a test can compare a whole sequence or show that nothing was sent. Plain state getters such
    // as in_room and member_count add nothing, so drawing a frame may call them freely without
    // disturbing the log.
    std::vector<std::string> log;
    std::vector<RecompLauncherCNetplayHostAddress> addresses;
    std::string local, error_code, url;
    std::vector<RecompLauncherCNetplayLobby> lobbies;
    std::vector<RecompLauncherCNetplayMember> members;
    // Zero results stand for success in the tests below, while a nonzero create_result,
    // join_result, start_result, seat_result or swap_result makes that action fail. A test that
    // sets none of them therefore gets a host that accepts every one of these actions.
    int connected = 0, connecting = 0, create_result = 0, join_result = 0, in_room = 0, is_host = 0;
    int seat_result = 0, swap_result = 0, start_result = 0, relay = 0, launch_pending = 0;
    RecompLauncherCNetplayLobby joined{};
    std::string join_password, join_bind, create_endpoint;
    // The -1 is neither of the two values a lobby is created with here, so a test can tell
    // "create_lobby never ran" from "ran with lan 0".
    int create_lan = -1, create_players = 0;
    RecompLauncherCNetplayRequest request{};
    // Value-initialised, so a slot the constructor does not fill, such as room_kind, stays null.
    // Tests rely on that, and they also null or replace slots later to try a host that offers
    // less.
    RecompLauncherCNetplayCallbacks table{};

    // The table's slots are plain function pointers, which only lambdas without captures convert
    // to. Each slot therefore finds its host again through the user pointer it is handed.
    static FakeNet& of(void* u) { return *static_cast<FakeNet*>(u); }
    void note(const std::string& s) { log.push_back(s); }

    // The table keeps the address of this object in its user field, so a FakeNet must stay where
    // it was built. A copy's table would still drive the original's log and state.
    FakeNet() {
        table.user = this;
        table.lobby_url_get = [](void* u) { return of(u).url.c_str(); };
        table.lobby_url_set = [](void* u, const char* s) {
            of(u).url = s;
            of(u).note(std::string("lobby_url_set ") + s);
        };
        // Connecting is raised but connected is not, which leaves the host in the in-between state
        // until a test sets connected by hand. That is how the "Connecting" line can be observed.
        table.server_connect = [](void* u) {
            of(u).note("server_connect");
            of(u).connecting = 1;
        };
        table.server_connecting = [](void* u) { return of(u).connecting; };
        table.server_connected = [](void* u) { return of(u).connected; };
        table.room_poll = [](void* u) { of(u).note("room_poll"); };
        table.set_player_name = [](void* u, const char* s) {
            of(u).note(std::string("set_player_name ") + s);
        };
        table.refresh_lobbies = [](void* u) { of(u).note("refresh_lobbies"); };
        table.lobby_count = [](void* u) { return int(of(u).lobbies.size()); };
        // The negative test comes before the cast to size_t, which would otherwise turn -1 into a
        // huge index. An index out of range returns 0 and leaves the caller's record untouched;
        // member_get and host_address_get follow the same rule.
        table.lobby_get = [](void* u, int i, RecompLauncherCNetplayLobby* out) {
            if (i < 0 || i >= int(of(u).lobbies.size())) return 0;
            *out = of(u).lobbies[size_t(i)];
            return 1;
        };
        // With no local address the buffer still receives an empty terminated string, and the 0
        // result tells the caller not to use it.
        table.local_address = [](void* u, char* b, int n) {
            snprintf(b, size_t(n), "%s", of(u).local.c_str());
            return of(u).local.empty() ? 0 : 1;
        };
        // Endpoint, lan and player count are recorded before the result is returned, so they can
        // be read after a refused creation as well. The unnamed arguments are not kept.
        table.create_lobby = [](void* u, const char* name, const char* endpoint, const char*,
                                const RecompLauncherCSettings*, int lan, int players) {
            FakeNet& f = of(u);
            f.note(std::string("create_lobby ") + name);
            f.create_endpoint = endpoint;
            f.create_lan = lan;
            f.create_players = players;
            return f.create_result;
        };
        // The lobby record is copied by value, so a test can look at exactly what was sent after
        // np_join_direct or np_join_selected has returned. The copy is made whatever join_result
        // says.
        table.join = [](void* u, const RecompLauncherCNetplayLobby* l, const char* pw,
                        const char* bind) {
            FakeNet& f = of(u);
            f.joined = *l;
            f.join_password = pw;
            f.join_bind = bind;
            f.note(std::string("join ") + l->id);
            return f.join_result;
        };
        table.leave = [](void* u) { of(u).note("leave"); };
        table.in_room = [](void* u) { return of(u).in_room; };
        table.is_host = [](void* u) { return of(u).is_host; };
        table.member_count = [](void* u) { return int(of(u).members.size()); };
        table.member_get = [](void* u, int i, RecompLauncherCNetplayMember* out) {
            if (i < 0 || i >= int(of(u).members.size())) return 0;
            *out = of(u).members[size_t(i)];
            return 1;
        };
        table.move_member = [](void* u, int a, int b) {
            of(u).note("move_member " + std::to_string(a) + " " + std::to_string(b));
        };
        table.set_local_mods_ready = [](void* u, int r) {
            of(u).note("set_local_mods_ready " + std::to_string(r));
        };
        table.start_match = [](void* u, const RecompLauncherCSettings*) {
            of(u).note("start_match");
            return of(u).start_result;
        };
        table.launch_pending = [](void* u) { return of(u).launch_pending; };
        table.launch_taken = [](void* u) { of(u).note("launch_taken"); };
        // The caller must pass at least sizeof(RecompLauncherCNetplayRequest) bytes, since the
        // whole struct is copied through a void pointer. The answer is 1 even when request.active
        // is 0, which leaves it to the launcher to check that field.
        table.launch_request_get = [](void* u, void* out) {
            std::memcpy(out, &of(u).request, sizeof of(u).request);
            return 1;
        };
        table.host_address_get = [](void* u, int i, RecompLauncherCNetplayHostAddress* out) {
            if (i < 0 || i >= int(of(u).addresses.size())) return 0;
            *out = of(u).addresses[size_t(i)];
            return 1;
        };
        // The pointer reaches into error_code itself, and clear_error empties that string. A
        // reader must have finished with the text before it clears the error.
        table.last_error_code = [](void* u) { return of(u).error_code.c_str(); };
        table.clear_error = [](void* u) {
            of(u).note("clear_error");
            of(u).error_code.clear();
        };
        table.input_delay_set = [](void* u, int d) {
            of(u).note("input_delay_set " + std::to_string(d));
        };
        table.relay_forced = [](void* u) { return of(u).relay; };
        table.rollback_enabled_set = [](void* u, int on) {
            of(u).note("rollback_enabled_set " + std::to_string(on));
        };
        table.input_prediction_set = [](void* u, int p) {
            of(u).note("input_prediction_set " + std::to_string(p));
        };
        table.request_seat = [](void* u, int s) {
            of(u).note("request_seat " + std::to_string(s));
            return of(u).seat_result;
        };
        table.request_swap = [](void* u, int s) {
            of(u).note("request_swap " + std::to_string(s));
            return of(u).swap_result;
        };
    }
};

// The record starts zeroed and snprintf bounds each field, so an overlong text is cut and still
// terminated. The lobby and member helpers build their records the same way.
RecompLauncherCNetplayHostAddress address(const char* a, const char* label) {
    RecompLauncherCNetplayHostAddress r{};
    snprintf(r.address, sizeof r.address, "%s", a);
    snprintf(r.label, sizeof r.label, "%s", label);
    return r;
}

RecompLauncherCNetplayLobby lobby(const char* id, int max_players, int locked) {
    RecompLauncherCNetplayLobby l{};
    snprintf(l.id, sizeof l.id, "%s", id);
    // Every lobby gets this one name, which is the text the view test looks for in the drawn
    // frame.
    snprintf(l.name, sizeof l.name, "Room");
    l.max_players = max_players;
    l.locked = locked;
    return l;
}

// mods_ready defaults to 1, so only a test that needs an unready member has to mention it.
RecompLauncherCNetplayMember member(int seat, const char* name, int is_host, int is_self,
                                    int latency, int mods_ready = 1) {
    RecompLauncherCNetplayMember r{};
    r.seat = seat;
    snprintf(r.name, sizeof r.name, "%s", name);
    r.is_host = is_host;
    r.is_self = is_self;
    r.latency_ms = latency;
    r.mods_ready = mods_ready;
    return r;
}

// A Python process holding a UDP socket on 127.0.0.1 at a port the system picks, until killed.
class LoopbackUdpHolder {
  public:
    // On any failure port_ stays 0, so a test must check port() before using it. A separate
    // process is used so that the port is held by another program and not by the launcher code
    // running inside the test.
    LoopbackUdpHolder() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        platform::SpawnOptions options;
        options.stdout_fd = fds[1];
        // Port 0 in the bind lets the system choose a free one, and the script prints the number
        // it got. The flush matters because Python buffers output to a pipe, and the number would
        // otherwise wait for the sleep to end. After 60 seconds the process ends by itself, which
        // also frees the port.
        pid_ = platform::spawn_process(
            {CORVANE_PYTHON, "-c",
             "import socket,time\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
             "s.bind(('127.0.0.1',0))\nprint(s.getsockname()[1],flush=True)\ntime.sleep(60)\n"},
            options);
        ::close(fds[1]);
        // The read end stays open while the holder lives: its print may reach the pipe in two
        // writes, and a closed pipe would end it (and free the port) before the test is done.
        read_fd_ = fds[0];
        // The read blocks until the child prints. If the child dies first, the read returns 0,
        // because the parent's own write end was closed above, and port_ stays 0. Reading at most
        // 15 bytes into 16 zeroed ones keeps the text terminated, and atoi stops at the newline.
        char buf[16] = {};
        if (pid_ > 0 && ::read(read_fd_, buf, sizeof buf - 1) > 0) port_ = std::atoi(buf);
    }
    // The wait after the kill reaps the child, so no zombie remains and the process is really
    // gone, socket included, before the next test runs.
    ~LoopbackUdpHolder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(read_fd_);
    }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int read_fd_ = -1;
    int port_ = 0;
};

// Fixture for the tests that need a model. GoogleTest builds a new object for each test, so the
// fake host, config and model start fresh; np_page_reset takes no model because it covers page
// state kept outside them, and it runs on both sides of a test so nothing carries over.
class NetplayScreens : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        np_page_reset();
        config_ = psx_config();
        theme_ = launcher_theme_for_system("psx");
        imgui_test_context_create();
    }
    // Undoes SetUp in reverse: the ImGui context goes first and the base fixture's cleanup comes
    // last.
    void TearDown() override {
        ImGui::DestroyContext();
        np_page_reset();
        TempDirTest::TearDown();
    }
    // A model over the fake table with a disc that netplay accepts.
    void with_table() {
        config_.offer_netplay = 1;
        // The config holds the address of the table, not a copy. That is why a test can null a
        // slot or add one after with_table and see the launcher react on its next call.
        config_.netplay = &net_.table;
        launcher_model_init(model_.get(), nullptr, &config_, nullptr);
        // A failed ASSERT here returns only from this helper, not from the test that called it, so
        // later failures in that test may just follow from this one.
        ASSERT_TRUE(model_->netplay_enabled);
        model_->media_selected = 1;
        model_->disc_verdict = 1;
        model_->disc_fingerprint_ok = 1;
        snprintf(model_->disc_fingerprint, sizeof model_->disc_fingerprint, "toc");
        snprintf(model_->settings.player_name, sizeof model_->settings.player_name, "Ann");
        // Drops whatever the model's initialisation logged, so each test starts from an empty log
        // and can compare it as a whole.
        net_.log.clear();
    }
    std::string frame(const std::function<void()>& body) { return imgui_test_frame(body); }
    // Compares the complete entry, arguments included: "move_member 1 3" is not found by asking
    // for "move_member".
    bool logged(const std::string& call) const {
        for (const std::string& s : net_.log)
            if (s == call) return true;
        return false;
    }

    // Declared before config_ and model_ so that it is destroyed after them, because config_
    // points at the table inside it.
    FakeNet net_;
    RecompLauncherCConfig config_;
    ModelBox model_;
    LauncherTheme theme_;
};

TEST_F(NetplayScreens, WithoutATableNothingOfNetplayShowsOrActs) {
    launcher_model_init(model_.get(), nullptr, &config_, nullptr);
    LauncherModel* m = model_.get();
    ASSERT_FALSE(m->netplay_enabled);
    // The footer is checked in each of these views, because a leftover NETPLAY entry in just one
    // of them would still lead to a page with no host behind it.
    for (int view : {0, 1, 2}) {
        m->view = view;
        EXPECT_EQ(frame([&] { draw_footer(m, theme_); }).find("NETPLAY"), std::string::npos);
    }
    // The view, the dialogs and the room draw nothing even with every flag raised.
    m->view = 3;
    m->np_lan_room = 1;
    m->np_lobby_settings_open = 1;
    // Both draws share one frame, and together they must log no text at all. Popup text would not
    // show up in this log, so the open-popup check below covers the room separately.
    EXPECT_EQ(frame([&] {
                  draw_netplay(m, theme_);
                  draw_netplay_room_modal(m, theme_);
              }),
              "");
    EXPECT_FALSE(ImGui::IsPopupOpen("LOBBY", ImGuiPopupFlags_AnyPopupId));
    EXPECT_EQ(m->np_lan_room, 1); // the room returned before touching anything
    // The text is copied before the calls, because np_refresh_host_ip would write to the same
    // field if it acted.
    const std::string advertised = m->np_advertised_ip;
    np_refresh_host_ip(m);
    np_try_launch(m);
    np_join_selected(m);
    np_lobby_reconnect(m);
    np_start_match(m);
    EXPECT_EQ(m->np_advertised_ip, advertised);
    // Still running means np_try_launch took nothing, and the empty status line means that the
    // join, reconnect and start calls returned before reporting anything.
    EXPECT_EQ(m->exit_request, kLauncherRunning);
    EXPECT_STREQ(m->np_lobby_status, "");
    EXPECT_FALSE(np_join_direct(m));
    EXPECT_FALSE(m->np_lobby_started);
}

TEST_F(NetplayScreens, HostAddressesAreListedOnceWithFallbacks) {
    with_table();
    LauncherModel* m = model_.get();
    net_.addresses = {address("192.168.1.5", "Ethernet"), address("192.168.1.5", "again"),
                      address("", "empty"), address("10.0.0.2", "VPN")};
    np_refresh_host_ip(m);
    ASSERT_EQ(m->np_local_address_count, 2);
    EXPECT_STREQ(m->np_local_addresses[1].address, "10.0.0.2");
    EXPECT_STREQ(m->np_advertised_ip, "192.168.1.5");
    // A preferred address that is still listed is kept; one that is gone gives the first.
    snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "10.0.0.2");
    np_refresh_host_ip(m);
    EXPECT_STREQ(m->np_advertised_ip, "10.0.0.2");
    // This address is not in the list, so the first entry is advertised and also overwrites the
    // preference. Without the overwrite the stale choice would remain in the model.
    snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "172.16.0.9");
    np_refresh_host_ip(m);
    EXPECT_STREQ(m->np_advertised_ip, "192.168.1.5");
    EXPECT_STREQ(m->np_preferred_ip, "192.168.1.5");
    // With no entries, host_address_get fails at index 0 and the single local_address answer takes
    // its place, under a fixed label. The preference left from the step above is no longer listed
    // either, so the new address is advertised.
    net_.addresses.clear();
    net_.local = "192.168.7.7";
    np_refresh_host_ip(m);
    ASSERT_EQ(m->np_local_address_count, 1);
    EXPECT_STREQ(m->np_local_addresses[0].label, "Local network");
    EXPECT_STREQ(m->np_advertised_ip, "192.168.7.7");
    // When both sources are empty the field receives a word instead of an address.
    // np_create_lobby_enabled refuses that exact word, so the two must stay in step.
    net_.local.clear();
    np_refresh_host_ip(m);
    EXPECT_STREQ(m->np_advertised_ip, "Unavailable");
}

TEST_F(NetplayScreens, LobbyErrorCodesBecomeStatusLines) {
    with_table();
    LauncherModel* m = model_.get();
    const struct {
        const char* code;
        const char* text;
    } cases[] = {
        {"relay_unavailable", "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby "
                              "server (online matches require it)."},
        {"need_players", "Need two players before starting."},
        {"game_mismatch", "This lobby is for a different game."},
        {"weird_code", "Lobby error: weird_code"},
    };
    // Each round checks the text and that the host's error was cleared. An error that stayed set
    // would be ingested again and would overwrite later status lines. A code without its own text
    // is shown as it came, as "weird_code" is.
    for (const auto& c : cases) {
        net_.error_code = c.code;
        np_ingest_last_error(m, &net_.table);
        EXPECT_STREQ(m->np_lobby_status, c.text);
        EXPECT_TRUE(net_.error_code.empty()) << "clear_error after " << c.code;
    }
    // Emptied so that a needless clear_error call would show up in the check below.
    net_.log.clear();
    np_ingest_last_error(m, &net_.table); // an empty code changes nothing
    EXPECT_STREQ(m->np_lobby_status, "Lobby error: weird_code");
    EXPECT_TRUE(net_.log.empty());
}

TEST_F(NetplayScreens, NetworkSettingsRoundTripThroughTheFile) {
    with_table();
    LauncherModel* m = model_.get();
    snprintf(m->np_lobby_server, sizeof m->np_lobby_server, "lobby.example:9000");
    // With no preference the saver falls back to the advertised address, which is why the file
    // below has preferred_ip=192.168.1.5.
    m->np_preferred_ip[0] = '\0';
    snprintf(m->np_advertised_ip, sizeof m->np_advertised_ip, "192.168.1.5");
    snprintf(m->np_host_port, sizeof m->np_host_port, "7790");
    np_save_network_settings(m);
    EXPECT_EQ(read_file_bytes(kNpNetworkSettingsPath),
              "lobby_url=lobby.example:9000\npreferred_ip=192.168.1.5\npreferred_port=7790\n");
    EXPECT_FALSE(std::filesystem::exists(std::string(kNpNetworkSettingsPath) + ".tmp"));

    // A second model is used so that the values checked below can only have come from the file.
    ModelBox other;
    launcher_model_init(other.get(), nullptr, &config_, nullptr);
    ASSERT_TRUE(np_read_network_settings(other.get()));
    EXPECT_STREQ(other->np_lobby_server, "lobby.example:9000");
    EXPECT_STREQ(other->np_preferred_ip, "192.168.1.5");
    // The file has no key for the advertised address; the reader fills it from preferred_ip.
    EXPECT_STREQ(other->np_advertised_ip, "192.168.1.5");
    EXPECT_STREQ(other->np_host_port, "7790");

    // Empty values and keys with a blank before "=" are ignored; CR ends a line.
    write_file(kNpNetworkSettingsPath, "lobby_url=\r\npreferred_port =1\nother=x\n"
                                       "preferred_ip=10.1.1.1\r\npreferred_port=8000");
    // Traced by line: lobby_url is empty once the CR is gone, so the old server stays;
    // "preferred_port " does not match its key, and other is unknown. The address is taken without
    // its CR, and the last line counts although no newline ends it, giving port 8000.
    ASSERT_TRUE(np_read_network_settings(other.get()));
    EXPECT_STREQ(other->np_lobby_server, "lobby.example:9000");
    EXPECT_STREQ(other->np_preferred_ip, "10.1.1.1");
    EXPECT_STREQ(other->np_host_port, "8000");
}

TEST_F(NetplayScreens, AFailedSettingsWriteLogsOneLineAndKeepsTheOldFile) {
    with_table();
    // A folder where the file should be cannot be replaced by one.
    std::filesystem::create_directories(kNpNetworkSettingsPath);
    // The file inside serves as the marker: it makes the folder non-empty and shows afterwards
    // that the failed save left its contents alone.
    write_file(std::string(kNpNetworkSettingsPath) + "/old", "lobby_url=old\n");
    testing::internal::CaptureStderr();
    np_save_network_settings(model_.get());
    const std::string err = testing::internal::GetCapturedStderr();
    // Finding the prefix at position 0 means the line starts with it. What follows is the reason
    // for the failure, which can differ by system and is left unchecked.
    EXPECT_EQ(err.rfind("launcher: could not write saves/netplay/network settings: ", 0), 0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(read_file_bytes(std::string(kNpNetworkSettingsPath) + "/old"), "lobby_url=old\n");
    for (const auto& entry : std::filesystem::directory_iterator("saves/netplay"))
        EXPECT_EQ(entry.path().filename(), "network settings") << "no temporary is left";
}

// The temporary is the writer's own, beside the file: what another launcher (or a killed one)
// left under the old fixed name blocks nothing.
TEST_F(NetplayScreens, ALeftoverTemporaryDoesNotBlockTheSettingsWrite) {
    with_table();
    // A folder under this name would make any attempt to open it for writing fail, so a silent and
    // complete save shows that the name is not used.
    const std::string fixed = std::string(kNpNetworkSettingsPath) + ".tmp";
    std::filesystem::create_directories(fixed);
    snprintf(model_->np_lobby_server, sizeof model_->np_lobby_server, "lobby.example:9001");
    testing::internal::CaptureStderr();
    np_save_network_settings(model_.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file_bytes(kNpNetworkSettingsPath).rfind("lobby_url=lobby.example:9001\n", 0),
              0u);
    EXPECT_TRUE(std::filesystem::is_directory(fixed)) << "what is not the writer's stays";
}

TEST_F(NetplayScreens, TheViewReadsTheSettingsOnceAndConnects) {
    // Written before the first draw, because the view reads the file only on that draw.
    write_file(kNpNetworkSettingsPath, "lobby_url=saved.example\n");
    with_table();
    LauncherModel* m = model_.get();
    net_.lobbies = {lobby("srv-1", 2, 0)};
    // One frame does the whole opening sequence: the file is read, its URL is handed to the host,
    // and the connection is started. The fake then reports connecting, which gives the status
    // line. The lobby row is drawn although connected is still 0.
    const std::string text = frame([&] { draw_netplay(m, theme_); });
    EXPECT_TRUE(logged("lobby_url_set saved.example"));
    EXPECT_TRUE(logged("server_connect"));
    EXPECT_TRUE(logged("refresh_lobbies"));
    EXPECT_STREQ(m->np_lobby_status, "Connecting to lobby server\xE2\x80\xA6");
    EXPECT_NE(text.find("Room"), std::string::npos) << text;
    // Connected: the connecting line clears; the file is not read again.
    net_.log.clear();
    net_.connected = 1;
    frame([&] { draw_netplay(m, theme_); });
    EXPECT_FALSE(logged("lobby_url_set saved.example"));
    EXPECT_STREQ(m->np_lobby_status, "");
    // Never connecting: the line says so.
    net_.connected = 0;
    net_.connecting = 0;
    // Clearing this flag makes the view try to connect again. With it set, the frame would not
    // start a new attempt.
    m->np_lobby_started = 0;
    // The fake's server_connect would set connecting to 1 and bring back the "Connecting" line.
    // With the slot null both states stay 0, which is the case that reads as unreachable.
    net_.table.server_connect = nullptr;
    frame([&] { draw_netplay(m, theme_); });
    EXPECT_STREQ(m->np_lobby_status, "Could not reach lobby server.");
}

TEST_F(NetplayScreens, CreateLobbyIsEnabledOnlyWithAUsablePortAddressAndDisc) {
    with_table();
    LauncherModel* m = model_.get();
    snprintf(m->np_advertised_ip, sizeof m->np_advertised_ip, "192.168.1.5");
    // The valid range is 1 to 65535, checked on both sides of each end: 0 and 65536 are refused.
    // "77a" shows that the whole text must be a number, not just its beginning.
    const struct {
        const char* port;
        bool ok;
    } ports[] = {{"7777", true},   {"1", true},    {"65535", true}, {"0", false},
                 {"65536", false}, {"77a", false}, {"", false},     {"-5", false}};
    for (const auto& p : ports) {
        snprintf(m->np_host_port, sizeof m->np_host_port, "%s", p.port);
        EXPECT_EQ(np_create_lobby_enabled(m), p.ok) << p.port;
    }
    snprintf(m->np_host_port, sizeof m->np_host_port, "7777");
    // These texts can stand in the address field while no address is known, and none of them may
    // end up in a lobby's endpoint.
    for (const char* ip : {"", "Unavailable", "Detecting..."}) {
        snprintf(m->np_advertised_ip, sizeof m->np_advertised_ip, "%s", ip);
        EXPECT_FALSE(np_create_lobby_enabled(m)) << ip;
    }
    snprintf(m->np_advertised_ip, sizeof m->np_advertised_ip, "192.168.1.5");
    m->disc_fingerprint_ok = 0;
    EXPECT_FALSE(np_create_lobby_enabled(m));
    char status[160] = {};
    // The call checks the disc itself and does not count on the button having been disabled, and
    // it reports the reason through the caller's buffer.
    EXPECT_FALSE(np_create_lobby(m, status, sizeof status));
    EXPECT_STREQ(status, "Disc TOC not valid for netplay.");
    // Join Direct needs a host and a port in range.
    snprintf(m->np_direct_host, sizeof m->np_direct_host, "10.0.0.2");
    snprintf(m->np_direct_port, sizeof m->np_direct_port, "7777");
    EXPECT_TRUE(np_join_direct_enabled(m));
    snprintf(m->np_direct_port, sizeof m->np_direct_port, "99999");
    EXPECT_FALSE(np_join_direct_enabled(m));
    snprintf(m->np_direct_port, sizeof m->np_direct_port, "7777");
    m->np_direct_host[0] = '\0';
    EXPECT_FALSE(np_join_direct_enabled(m));
}

TEST_F(NetplayScreens, CreateLobbyResultTexts) {
    with_table();
    LauncherModel* m = model_.get();
    snprintf(m->np_advertised_ip, sizeof m->np_advertised_ip, "127.0.0.1");
    // The port is searched for, not fixed, because a LAN lobby on a taken port is refused before
    // the host is asked, and the scripted results below would then never be reached.
    const int port = launcher_udp_find_free_port(41000, 2000);
    ASSERT_GT(port, 0);
    snprintf(m->np_host_port, sizeof m->np_host_port, "%d", port);
    char status[160] = {};
    // The same result -4 reads differently by mode: a LAN lobby asks the player to choose another
    // port, while an online one has already looked for a free port nearby.
    const struct {
        int lan, result;
        std::string text;
    } cases[] = {
        {1, -4,
         "Port " + std::to_string(port) +
             " is already in use. Choose a different port for this LAN lobby."},
        {0, -4, "No free UDP port near " + std::to_string(port) + ". Try again."},
        {0, -1, "Could not create lobby."},
    };
    for (const auto& c : cases) {
        m->np_lan_only = c.lan;
        net_.create_result = c.result;
        // Raised again for each case, to show that a failure leaves the dialog open with its
        // status text.
        m->np_host_dialog_open = 1;
        EXPECT_FALSE(np_create_lobby(m, status, sizeof status));
        EXPECT_EQ(status, c.text);
        EXPECT_EQ(m->np_host_dialog_open, 1);
    }
    // Created: the room settings went first, then the lobby; the dialog hands over to the room.
    net_.log.clear();
    net_.create_result = 0;
    m->np_lan_only = 1;
    // An empty name is replaced by the default one, as the create_lobby entry in the log below
    // shows.
    m->np_lobby_name[0] = '\0';
    EXPECT_TRUE(np_create_lobby(m, status, sizeof status));
    EXPECT_STREQ(status, "");
    // The whole log is compared, so both the order and the absence of other logged calls are
    // checked: the room settings must reach the host before the lobby is created.
    EXPECT_EQ(net_.log,
              (std::vector<std::string>{"rollback_enabled_set 1", "input_prediction_set 6",
                                        "input_delay_set 2", "create_lobby Netplay Lobby"}));
    EXPECT_EQ(net_.create_endpoint, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(net_.create_lan, 1);
    EXPECT_EQ(m->np_lan_room, 1);
    EXPECT_EQ(m->np_host_dialog_open, 0);
    EXPECT_EQ(m->np_room_player_count, net_.create_players);
    EXPECT_EQ(m->np_joined_endpoint, net_.create_endpoint);
    EXPECT_TRUE(std::filesystem::exists(kNpNetworkSettingsPath));
}

TEST_F(NetplayScreens, ALanLobbyOnAPortAnotherProgramHoldsIsRefused) {
    with_table();
    LauncherModel* m = model_.get();
    LoopbackUdpHolder holder;
    ASSERT_GT(holder.port(), 0);
    snprintf(m->np_advertised_ip, sizeof m->np_advertised_ip, "127.0.0.1");
    snprintf(m->np_host_port, sizeof m->np_host_port, "%d", holder.port());
    m->np_lan_only = 1;
    char status[160] = {};
    EXPECT_FALSE(np_create_lobby(m, status, sizeof status));
    EXPECT_EQ(std::string(status), "Port " + std::to_string(holder.port()) +
                                       " is already in use. Choose a different port for this "
                                       "LAN lobby.");
    // The refusal comes from the launcher's own port check, before create_lobby reaches the host.
    EXPECT_FALSE(logged("create_lobby " + std::string(m->np_lobby_name)));
    // Online, the next free port is taken instead and the endpoint carries it.
    m->np_lan_only = 0;
    EXPECT_TRUE(np_create_lobby(m, status, sizeof status));
    EXPECT_NE(net_.create_endpoint, "127.0.0.1:" + std::to_string(holder.port()));
    EXPECT_EQ(std::string(m->np_host_port), net_.create_endpoint.substr(10));
}

TEST_F(NetplayScreens, JoiningTheListAndTheirResultTexts) {
    with_table();
    LauncherModel* m = model_.get();
    // Two different misses: -1 means no row is selected, while 3 is an index the empty list no
    // longer has, as happens when a refresh shortens it.
    m->np_selected_lobby = -1;
    np_join_selected(m);
    EXPECT_STREQ(m->np_lobby_status, "Select a lobby from the server list.");
    m->np_selected_lobby = 3;
    np_join_selected(m);
    EXPECT_STREQ(m->np_lobby_status, "Selected lobby is no longer available.");
    // The first id carries its address after "lan:", and the second has no such prefix. The second
    // is also locked and gives 0 players, which sets up the password and default-size checks
    // further down.
    net_.lobbies = {lobby("lan:192.168.1.9:7781", 4, 0), lobby("srv-2", 0, 1)};
    m->np_selected_lobby = 0;
    // From the list, -2 gets the same general text as an unknown code such as -9. Only the
    // password dialog and Join Direct read it as a wrong password, because a join from the list
    // has asked for none.
    const struct {
        int result;
        const char* text;
    } failures[] = {{-3, "No LAN/Direct IP lobby at that address. If the host is online, join "
                         "from the server list."},
                    {-2, "Could not join lobby."},
                    {-9, "Could not join lobby."}};
    for (const auto& f : failures) {
        net_.join_result = f.result;
        np_join_selected(m);
        EXPECT_STREQ(m->np_lobby_status, f.text);
    }
    net_.join_result = 0;
    np_join_selected(m);
    EXPECT_EQ(m->np_lan_room, 1);
    // The "lan:" prefix is stripped, leaving the plain host:port; the same prefix is what marks
    // this as a LAN room.
    EXPECT_STREQ(m->np_joined_endpoint, "192.168.1.9:7781");
    EXPECT_EQ(m->np_room_player_count, 4);
    // Only the start is compared, because the local port that follows is picked at run time.
    EXPECT_EQ(net_.join_bind.rfind("0.0.0.0:", 0), 0u);
    // A locked lobby asks for its password; the dialog's texts differ from the list's.
    m->np_selected_lobby = 1;
    snprintf(m->np_join_password, sizeof m->np_join_password, "stale");
    // For a locked lobby this call only opens the dialog. The old password is wiped so that one
    // typed for another lobby is not sent to this one.
    np_join_selected(m);
    EXPECT_EQ(m->np_join_dialog_open, 1);
    EXPECT_STREQ(m->np_join_password, "");
    snprintf(m->np_join_password, sizeof m->np_join_password, "pw");
    const struct {
        int result;
        const char* text;
    } dialog[] = {{-3, "No LAN/Direct IP lobby at that address."},
                  {-2, "Incorrect password."},
                  {-1, "Could not join lobby."}};
    for (const auto& d : dialog) {
        net_.join_result = d.result;
        EXPECT_FALSE(np_join_with_password(m));
        EXPECT_STREQ(m->np_lobby_status, d.text);
    }
    net_.join_result = 0;
    EXPECT_TRUE(np_join_with_password(m));
    EXPECT_EQ(net_.join_password, "pw");
    // "srv-2" has no "lan:" prefix, so the flag left at 1 by the earlier LAN join must be cleared
    // again.
    EXPECT_EQ(m->np_lan_room, 0);
    EXPECT_EQ(m->np_room_player_count, 8); // the host's maximum when the lobby gives none
    EXPECT_EQ(m->np_join_dialog_open, 0);
}

TEST_F(NetplayScreens, JoinDirectWritesABoundedIdAndRefusesALongerAddress) {
    with_table();
    LauncherModel* m = model_.get();
    // "lan:" + 30 characters + ":7777" is 39 characters, the most the id field holds.
    const std::string host30(30, 'h');
    snprintf(m->np_direct_host, sizeof m->np_direct_host, "%s", host30.c_str());
    snprintf(m->np_direct_port, sizeof m->np_direct_port, "7777");
    m->np_direct_dialog_open = 1;
    EXPECT_TRUE(np_join_direct(m));
    EXPECT_EQ(std::string(net_.joined.id), "lan:" + host30 + ":7777");
    // A direct join knows only the address, so the name is sent empty.
    EXPECT_EQ(net_.joined.name[0], '\0');
    EXPECT_EQ(std::string(m->np_joined_endpoint), host30 + ":7777");
    EXPECT_EQ(m->np_direct_dialog_open, 0);
    // One character more is refused before anything is sent.
    net_.log.clear();
    // 31 characters plus ":7777" make 36, one above the 35 that fit behind "lan:". Cutting the
    // text to fit would have sent the join to a different address.
    snprintf(m->np_direct_host, sizeof m->np_direct_host, "%s", (host30 + "h").c_str());
    m->np_direct_dialog_open = 1;
    EXPECT_FALSE(np_join_direct(m));
    EXPECT_STREQ(m->np_lobby_status,
                 "That address is too long: host:port may hold at most 35 characters.");
    EXPECT_TRUE(net_.log.empty());
    EXPECT_EQ(m->np_direct_dialog_open, 1);
    snprintf(m->np_direct_host, sizeof m->np_direct_host, "10.0.0.2");
    // Here -3 means that nobody answered, so its text suggests network checks, while an unlisted
    // code such as -7 falls to the general last text.
    const struct {
        int result;
        const char* text;
    } failures[] = {{-3, "No response from that IP:port. Check the host is in the LAN waiting "
                         "room, UDP is forwarded, and the firewall allows the game port."},
                    {-2, "Incorrect password."},
                    {-7, "Could not join (lobby full, already started, or game/version "
                         "mismatch)."}};
    for (const auto& f : failures) {
        net_.join_result = f.result;
        EXPECT_FALSE(np_join_direct(m));
        EXPECT_STREQ(m->np_lobby_status, f.text);
    }
}

// The delay and prediction from the highest latency, written out from the rules.
TEST(NetplayDelay, LatencyToDelayAndPredictionTables) {
    // The rows sit on both sides of each step: with rollback, 49 ms gives 3 and 50 gives 4, and 10
    // is the highest at 260 and above. A relayed match starts at 7 even for 0 ms. Without rollback
    // the delay starts at 4 and stops at 20, the same for 600 ms as for 5000.
    const struct {
        int latency;
        bool rollback, relayed;
        int delay;
    } cases[] = {
        {0, true, false, 3},     {49, true, false, 3},     {50, true, false, 4},
        {79, true, false, 4},    {80, true, false, 6},     {100, true, false, 6},
        {119, true, false, 6},   {120, true, false, 7},    {159, true, false, 7},
        {160, true, false, 8},   {199, true, false, 8},    {200, true, false, 9},
        {259, true, false, 9},   {260, true, false, 10},   {900, true, false, 10},
        {0, true, true, 7},      {100, true, true, 7},     {130, true, true, 8},
        {0, false, false, 4},    {1, false, false, 4},     {33, false, false, 4},
        {34, false, false, 5},   {100, false, false, 7},   {528, false, false, 19},
        {600, false, false, 20}, {5000, false, false, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(np_auto_input_delay(c.latency, c.rollback, c.relayed), c.delay)
            << c.latency << " rollback " << c.rollback << " relayed " << c.relayed;
    // Pairs of delay and prediction. From 3 to 12 the prediction is the delay plus 4; a delay of 0
    // is lifted to 6, and a delay of 20 would give 24 but is held at 16.
    const int predictions[][2] = {{0, 6}, {3, 7}, {6, 10}, {12, 16}, {20, 16}};
    for (const auto& p : predictions)
        EXPECT_EQ(np_auto_input_prediction(p[0]), p[1]) << p[0];
}

TEST_F(NetplayScreens, SeatDropsMoveRequestOrSwap) {
    with_table();
    LauncherModel* m = model_.get();
    // The array is indexed by seat number, and the zeroed entries are the empty seats. Whether the
    // target entry is taken decides between a seat request and a swap request.
    RecompLauncherCNetplayMember seats[8] = {};
    seats[0] = member(0, "Ann", 1, 1, 0);
    seats[1] = member(1, "Bob", 0, 0, 40);
    // The host moves another member; its own row asks like anyone else's.
    np_member_drop(m, seats, true, 1, 3);
    EXPECT_TRUE(logged("move_member 1 3"));
    net_.log.clear();
    // Row 0 is the host's own and seat 1 belongs to Bob, so this becomes a swap he can answer, not
    // a forced move.
    np_member_drop(m, seats, true, 0, 1);
    EXPECT_EQ(net_.log, std::vector<std::string>{"request_swap 1"});
    // A guest drags only its own row.
    seats[0].is_self = 0;
    seats[1].is_self = 1;
    net_.log.clear();
    // Row 0 is now someone else's and this player is not the host, so the drop is ignored without
    // any call to the host.
    np_member_drop(m, seats, false, 0, 2);
    EXPECT_TRUE(net_.log.empty());
    // Any nonzero answer counts as a refusal. Seats count from 0 but are shown from 1, so seat 2
    // reads as P3 in the message.
    net_.seat_result = 1;
    np_member_drop(m, seats, false, 1, 2);
    EXPECT_EQ(net_.log, std::vector<std::string>{"request_seat 2"});
    EXPECT_STREQ(m->np_lobby_status, "Could not move to P3 (seat refused by the host).");
    net_.swap_result = 1;
    np_member_drop(m, seats, false, 1, 0);
    EXPECT_STREQ(m->np_lobby_status, "Could not ask Ann to swap seats.");
    // A host without this slot is treated like one that refuses. The status line is emptied next,
    // so that the text checked below must come from this drop.
    net_.table.request_seat = nullptr;
    m->np_lobby_status[0] = '\0';
    np_member_drop(m, seats, false, 1, 4);
    EXPECT_STREQ(m->np_lobby_status, "Could not move to P5 (seat refused by the host).");
}

TEST_F(NetplayScreens, StartMatchSetsDelayThenLaunchesWithACopyOfTheRequest) {
    with_table();
    LauncherModel* m = model_.get();
    // The player's own 300 ms is left out: the highest latency among the others is Bob's 100,
    // which gives the delay of 6 in the log below. Had 300 counted, the delay would be 10.
    net_.members = {member(0, "Ann", 1, 1, 300), member(1, "Bob", 0, 0, 100)};
    net_.request.active = 1;
    net_.request.slot = 1;
    snprintf(net_.request.bind, sizeof net_.request.bind, "0.0.0.0:7778");
    snprintf(net_.request.peer, sizeof net_.request.peer, "10.0.0.2:7777");
    net_.request.session = 42;
    net_.start_result = 1;
    np_start_match(m);
    EXPECT_STREQ(m->np_lobby_status,
                 "Could not start lobby (need at least two players, or server rejected start).");
    // Delay, prediction and mods state are sent before start_match, so the match starts with them.
    // The prediction follows from the delay: 6 plus 4 is 10. A refused start does not take them
    // back.
    EXPECT_EQ(net_.log, (std::vector<std::string>{"rollback_enabled_set 1", "input_delay_set 6",
                                                  "input_prediction_set 10",
                                                  "set_local_mods_ready 1", "start_match"}));
    net_.start_result = 0;
    np_start_match(m);
    EXPECT_STREQ(m->np_lobby_status, "Starting match\xE2\x80\xA6");
    EXPECT_EQ(m->exit_request, kLauncherRunning);
    // With a request pending, the same call carries on to the launch and ends with the play exit.
    // launch_taken must be the last entry, after the request has been copied.
    net_.launch_pending = 1;
    net_.log.clear();
    np_start_match(m);
    EXPECT_EQ(m->exit_request, kLauncherPlay);
    EXPECT_EQ(net_.log.back(), "launch_taken");
    EXPECT_EQ(std::memcmp(&m->settings.netplay_request, &net_.request, sizeof net_.request), 0);
    // A request not marked valid is left where it is.
    m->exit_request = kLauncherRunning;
    std::memset(&m->settings.netplay_request, 0, sizeof m->settings.netplay_request);
    // launch_pending is still 1 and launch_request_get still answers 1, so the active field alone
    // stops this launch. The session staying 0 shows that nothing was copied either.
    net_.request.active = 0;
    np_try_launch(m);
    EXPECT_EQ(m->exit_request, kLauncherRunning);
    EXPECT_EQ(m->settings.netplay_request.session, 0);
}

// A popup's own text does not reach the log (ending a top-level window ends logging), so the
// room is judged by the tables it drew and the model's flags.
TEST_F(NetplayScreens, TheRoomDrawsOneTableOrTwoLinkedConsolesAndClosesOnLeaving) {
    with_table();
    LauncherModel* m = model_.get();
    net_.in_room = 1;
    net_.is_host = 1;
    net_.members = {member(0, "Ann", 1, 1, 0), member(1, "Bob", 0, 0, 55, 0)};
    m->np_room_player_count = 4;
    // ImGui hashes a table's id with its window's, so the id has to be asked for through the LOBBY
    // window. The lookup finds tables drawn in earlier frames as well, which is why the check that
    // lobby_players_a is absent must come before the linked room is drawn.
    auto tables = [&](const char* id) {
        ImGuiWindow* w = ImGui::FindWindowByName("LOBBY");
        return w != nullptr && ImGui::TableFindByID(w->GetID(id)) != nullptr;
    };
    for (int i = 0; i < 3; ++i)
        frame([&] { draw_netplay_room_modal(m, theme_); });
    EXPECT_TRUE(ImGui::IsPopupOpen("LOBBY", ImGuiPopupFlags_AnyPopupId));
    EXPECT_TRUE(tables("lobby_players"));
    EXPECT_FALSE(tables("lobby_players_a"));
    EXPECT_TRUE(logged("room_poll"));
    // A linked-consoles room of four seats splits into two consoles.
    net_.table.room_kind = [](void*) { return 1; };
    // room_kind was null until now, and that drew the single table. A value of 1 with four seats
    // gives one table for each console.
    frame([&] { draw_netplay_room_modal(m, theme_); });
    EXPECT_TRUE(tables("lobby_players_a"));
    EXPECT_TRUE(tables("lobby_players_b"));
    // Leaving the room closes it and clears its flags.
    net_.in_room = 0;
    // Both flags are raised by hand to show that the room itself lowers them on leaving. With no
    // table at all, as in the first test, it leaves them alone.
    m->np_lan_room = 1;
    m->np_lobby_settings_open = 1;
    for (int i = 0; i < 2; ++i)
        frame([&] { draw_netplay_room_modal(m, theme_); });
    EXPECT_EQ(m->np_lan_room, 0);
    EXPECT_EQ(m->np_lobby_settings_open, 0);
    EXPECT_FALSE(ImGui::IsPopupOpen("LOBBY", ImGuiPopupFlags_AnyPopupId));
}

} // namespace
