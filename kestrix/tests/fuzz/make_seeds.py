"""Writes the seed corpora of the Kestrix fuzz harnesses (run once; the files
are committed). Usage: make_seeds.py DIR (DIR/<harness>/<seed>)"""
import os
import sys

SEP = b"\x01"
ini = (b"[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nLOGMail=False;\r\nLOGTime=False;\r\n"
       b"StartupState=3;\r\nNTPactive=False;\r\nNTPServer=time.example;\r\nUTCoffset=-1.5;\r\n"
       b"LogonTimeout=65;\r\nLogoffTimeout=;\r\nMailCheckInterval=0.5;\r\n"
       b"Active1=True;\r\nRemoteHost1=ftpes://[::1]:2121;\r\nLogin1=me;\r\nPassword1=2A3B4C;\r\n"
       b"Template1= t.htm;\r\nLocalFile1=page.htm;\r\nRemoteFile1=index.htm;\r\nIPDummy1=NOT.ON.LINE.NOW;\r\n"
       b"DateTimeDummy1=<$DateTime>;\r\nRetryCount1=3;\r\nPOPActive2=True;\r\nPOPServer2=pop3s://mail:995;\r\n"
       b"POPPassword2=0;\r\nPOPNotify2=True;\r\n")
seeds = {
    "config": {
        "full": ini,
        "lf-only": ini.replace(b"\r\n", b"\n"),
        "twice": b"LOGMail=True;\r\nlogmail=False;\r\n",
        "no-semicolon": b"LogonTimeout=12\r\nMailCheckInterval=1e3;\r\nUTCoffset=&H10;\r\n",
        "latin1": b"Template1=\xe9t\xe9.htm;\r\nLogin1=J\xfcrgen;\r\n",
        "numbers": b"UTCoffset=99999999999999999999999;\r\nLogonTimeout=-0;\r\nStartupState=2.5;\r\n",
        "empty": b"",
    },
    "ftp_reply": {
        "session": b"secret" + SEP + b"220 Welcome\r\n331 Password required\r\n230 Logged in\r\n200 Type set\r\n"
        b"227 Entering Passive Mode (127,0,0,1,195,80)\r\n150 Go\r\n226 Done\r\n221 Bye\r\n",
        "multi-line": b"pw" + SEP + b"220-First\r\n220 not the end\r\n 220 neither\r\n220 End\r\n",
        "epsv": b"x" + SEP + b"229 Entering Extended Passive Mode (|||50000|)\r\n229 (!!!1!)\n",
        "echo": b"hunter2" + SEP + b"530 Login incorrect for hunter2\r\n530 hunter2x\r\n",
        "bare": b"" + SEP + b"220\r\n421\n600 no\r\n099 no\r\n",
        "controls": b"p\x9bq" + SEP + b"220 \x1b[31mred\x9b p\x9bq\r\n",
    },
    "pop_reply": {
        "session": b"secret" + SEP + b"+OK ready\r\n+OK\r\n+OK logged in\r\n+OK 3 510\r\n+OK bye\r\n",
        "refused": b"pw" + SEP + b"-ERR go away\r\n",
        "stat-odd": b"pw" + SEP + b"+OK\r\n+OK\r\n+OK\r\n+OK -1 0\r\n+OK 99999999999 1\r\n+OK  7\t9\r\n",
        "echo": b"t0ps3cret" + SEP + b"+OK hi\r\n-ERR bad password t0ps3cret\r\n",
    },
    "imap_reply": {
        "session": b"secret" + SEP + b"* OK [CAPABILITY IMAP4rev1 IDLE] ready\r\n* CAPABILITY IMAP4rev1 IDLE\r\n"
        b"K1 OK done\r\nK2 OK logged in\r\n* STATUS INBOX (MESSAGES 3 UIDNEXT 4 UIDVALIDITY 17 UNSEEN 2)\r\n"
        b"K3 OK\r\n* SEARCH 2 3\r\nK5 OK\r\n* BYE\r\nK6 OK\r\n",
        "literals": b"pw" + SEP + b"* 1 FETCH (UID 7 BODY[HEADER.FIELDS (FROM)] {22}\r\nFrom: a@example.org\r\n)\r\n"
        b"* STATUS {5}\r\nIN)(X (UNSEEN 1)\r\n* 3 EXISTS\r\n",
        "huge-literal": b"pw" + SEP + b"* STATUS {2147483648}\r\nxyz\r\n",
        "echo": b"t0ps3cret" + SEP + b"* OK hi\r\nK2 NO [AUTHENTICATIONFAILED] t0ps3cret\r\n",
        "odd-search": b"pw" + SEP + b"* SEARCH 1  2\r\n* SEARCH 4294967296\r\n* search 5 (MODSEQ 9)\r\n* SEARCH\r\n",
    },
    "host_field": {
        "plain": b"ftp.example.net",
        "port": b"ftp.example.net:2121",
        "v6": b"[fe80::1%eth0]:990",
        "bare-v6": b"::1",
        "ftpes": b"FTPES://host:21",
        "pop3s": b"pop3s://[::1]",
        "junk": b"[::1]x:21",
        "nul": b"host\x00:21",
    },
    "replace_marker": {
        "default": b"<p>NOT.ON.LINE.NOW</p> xNOT.ON.LINE.NOW not.on.line.now" + SEP + b"NOT.ON.LINE.NOW" + SEP
        + b"127.0.0.1",
        "datetime": b"<b><$DateTime></b><$datetime>" + SEP + b"<$DateTime>" + SEP + b"Sunday / 3 PM",
        "self": b"http http" + SEP + b"http" + SEP + b'<a href="http://a/">http://a/</a>',
        "latin1": b"\xe9NOT \xd7NOT NOT" + SEP + b"NOT" + SEP + b"\xe9",
        "empty": b"text" + SEP + SEP + b"x",
    },
}
for harness, files in seeds.items():
    d = os.path.join(sys.argv[1], harness)
    os.makedirs(d, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
