import QtQuick
import QtTest
import Vexilon.Core
import Vexilon.Session

// The session client as QML sees it: one singleton, records as live objects.
TestCase {
    name: "ChatClassInQml"

    function test_singleton_and_records() {
        compare(ChatClass.roomStatus, "OUT")
        verify(ChatClass.getJsonUrl().endsWith("/podcast/api/podcast/podcast_api.php?parameter="))
        verify(ChatClass.roomServerAddress().endsWith("/MobileLiveRoom"))
        verify(ChatClass.regServerAddress().endsWith("/MobileRegApp"))
        const me = ChatClass.getMyInfo()
        verify(me !== null)
        ChatClass.setMyInfoPass(800, "secret", "1.1.0.0", "Android")
        // The record handed out earlier is the live one.
        compare(me._userid, 800)
        compare(me._pwdMD5, "5ebe2294ecd0e0f08eab7690d2a6ee69")
        compare(ChatClass.getRegUserInfo()._userid, 0)
        // Not signed in: the room's objects are not handed out.
        compare(ChatClass.getOnlineList(), null)
        compare(ChatClass.getRoomInfo(), null)
    }
}
