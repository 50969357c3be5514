<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>arckit::apps::TArchiveLoader</name>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>読み込み中…</source>
        <translation>Loading…</translation>
    </message>
    <message numerus="yes">
        <source>読み込み中… %n 個のメンバー</source>
        <translation>
            <numerusform>Loading… %n member</numerusform>
            <numerusform>Loading… %n members</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ArchiveOpening</name>
    <message>
        <source>%1 が見つかりません。</source>
        <translation>%1 was not found.</translation>
    </message>
    <message>
        <source>%1 はフォルダです。書庫ファイルを選んでください。</source>
        <translation>%1 is a folder. Choose an archive file.</translation>
    </message>
    <message>
        <source>%1 を書庫として開けませんでした。</source>
        <translation>%1 could not be opened as an archive.</translation>
    </message>
    <message numerus="yes">
        <source>%1 は壊れています。
表示している %n 個のメンバーより後は読み取れませんでした: %2。</source>
        <translation>
            <numerusform>%1 is damaged.
Nothing after the %n member shown could be read: %2.</numerusform>
            <numerusform>%1 is damaged.
Nothing after the %n members shown could be read: %2.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 は空の書庫です (メンバーがありません)。</source>
        <translation>%1 is an empty archive (it has no members).</translation>
    </message>
</context>
<context>
    <name>ArchiveWritability</name>
    <message>
        <source>この形式の書庫は扱えません。</source>
        <translation>Archives of this type cannot be handled.</translation>
    </message>
</context>
<context>
    <name>arckit::apps::ArcpeekUnit::TForm1</name>
    <message>
        <source>圧縮ファイル|*.lzh;*.zip</source>
        <translation>Archives|*.lzh;*.zip</translation>
    </message>
</context>
<context>
    <name>ExtractConflicts</name>
    <message>
        <source>名前を変えて展開</source>
        <translation>Extract under Another Name</translation>
    </message>
    <message>
        <source>展開するファイルの新しい名前:</source>
        <translation>New name of the extracted file:</translation>
    </message>
    <message>
        <source>%1 は既にあります。</source>
        <translation>%1 exists already.</translation>
    </message>
    <message>
        <source>既にあるファイル</source>
        <translation>The file there</translation>
    </message>
    <message>
        <source>書庫の中のファイル</source>
        <translation>The file in the archive</translation>
    </message>
    <message>
        <source>書庫の中のファイルで上書きしますか?</source>
        <translation>Replace it with the file in the archive?</translation>
    </message>
    <message>
        <source>上書き</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>スキップ</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>すべて上書き</source>
        <translation>Replace All</translation>
    </message>
    <message>
        <source>すべてスキップ</source>
        <translation>Skip All</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 は使えないか、既にある名前です。</source>
        <translation>%1 cannot be used or exists already.</translation>
    </message>
    <message>
        <source>%1 を %2 として展開できませんでした。</source>
        <translation>%1 could not be extracted as %2.</translation>
    </message>
</context>
<context>
    <name>MemberPassword</name>
    <message>
        <source>パスワードが違います。
%1 のパスワードをもう一度入力してください:</source>
        <translation>Wrong password.
Enter the password for %1 again:</translation>
    </message>
    <message>
        <source>%1 には暗号化されたメンバーがあります。
パスワードを入力してください:</source>
        <translation>%1 has encrypted members.
Enter the password:</translation>
    </message>
    <message>
        <source>パスワード</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>空のパスワードや、&quot; と改行を含むパスワードは使えません。</source>
        <translation>A password cannot be empty or contain &quot; or a line break.</translation>
    </message>
</context>
<context>
    <name>MemberProperties</name>
    <message>
        <source>%1 バイト</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>none</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>圧縮方法</source>
        <translation>Method</translation>
    </message>
    <message>
        <source>CRC</source>
        <translation>CRC</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>圧縮サイズ</source>
        <translation>Packed</translation>
    </message>
    <message>
        <source>圧縮率</source>
        <translation>Ratio</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>作成日時</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>アクセス日時</source>
        <translation>Accessed</translation>
    </message>
    <message>
        <source>OS</source>
        <translation>OS</translation>
    </message>
    <message>
        <source>属性</source>
        <translation>Attributes</translation>
    </message>
</context>
<context>
    <name>MemberStaging</name>
    <message>
        <source>一時フォルダを作れませんでした: %1</source>
        <translation>Could not create a temporary folder: %1</translation>
    </message>
    <message>
        <source>展開しています...</source>
        <translation>Extracting...</translation>
    </message>
</context>
<context>
    <name>OpenWith</name>
    <message>
        <source>アプリケーションで開く</source>
        <translation>Open With</translation>
    </message>
    <message>
        <source>%1 を起動できませんでした。</source>
        <translation>Could not start %1.</translation>
    </message>
    <message>
        <source>%1 を開くアプリケーション (またはコマンド):</source>
        <translation>Open %1 with an application (or a command):</translation>
    </message>
</context>
<context>
    <name>OperationProgress</name>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TArcListView</name>
    <message>
        <source>ファイル名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>ファイルの種類</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>圧縮サイズ</source>
        <translation>Packed</translation>
    </message>
    <message>
        <source>圧縮率</source>
        <translation>Ratio</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TArchiveEditing</name>
    <message>
        <source>標準</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>0 (圧縮しない)</source>
        <translation>0 (store only)</translation>
    </message>
    <message>
        <source>9 (最も小さく)</source>
        <translation>9 (smallest)</translation>
    </message>
    <message>
        <source>圧縮レベル:</source>
        <translation>Compression level:</translation>
    </message>
    <message>
        <source>書庫に追加するフォルダ</source>
        <translation>Folder to add to the archive</translation>
    </message>
    <message>
        <source>名前の変更</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>新しい名前:</source>
        <translation>New name:</translation>
    </message>
    <message>
        <source>フォルダを追加(&amp;F)...</source>
        <translation>Add &amp;Folder...</translation>
    </message>
    <message>
        <source>名前の変更(&amp;M)...</source>
        <translation>Rena&amp;me...</translation>
    </message>
    <message>
        <source>選んだファイルの名前を変える</source>
        <translation>Rename the selected file</translation>
    </message>
    <message>
        <source>%1 は名前に使えません。</source>
        <translation>%1 cannot be used as a name.</translation>
    </message>
    <message>
        <source>書庫には既に %1 があります。</source>
        <translation>The archive already has %1.</translation>
    </message>
    <message>
        <source>%1 を %2 に名前を変更しました。</source>
        <translation>Renamed %1 to %2.</translation>
    </message>
    <message>
        <source>書庫に追加するファイル</source>
        <translation>Files to Add to the Archive</translation>
    </message>
    <message>
        <source>新しい書庫</source>
        <translation>New Archive</translation>
    </message>
    <message>
        <source>形式:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>新しい書庫(&amp;N)...</source>
        <translation>&amp;New Archive...</translation>
    </message>
    <message>
        <source>ファイルを追加(&amp;A)...</source>
        <translation>&amp;Add Files...</translation>
    </message>
    <message>
        <source>削除(&amp;D)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>書庫をテスト(&amp;T)</source>
        <translation>&amp;Test Archive</translation>
    </message>
    <message>
        <source>書庫(&amp;A)</source>
        <translation>&amp;Archive</translation>
    </message>
    <message>
        <source>書庫を開いていません。</source>
        <translation>No archive is open.</translation>
    </message>
    <message>
        <source>ファイルを書庫に追加する</source>
        <translation>Add files to the archive</translation>
    </message>
    <message>
        <source>選んだメンバーを書庫から削除する</source>
        <translation>Delete the selected members from the archive</translation>
    </message>
    <message>
        <source>書庫のすべてのメンバーを検査する</source>
        <translation>Check every member of the archive</translation>
    </message>
    <message>
        <source>書庫に追加しています...</source>
        <translation>Adding to the archive...</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルを書庫に追加しました。</source>
        <translation>
            <numerusform>Added %n file to the archive.</numerusform>
            <numerusform>Added %n files to the archive.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>選んだ %n 個のメンバーを書庫から削除しますか?
この操作は元に戻せません。</source>
        <translation>
            <numerusform>Delete the selected member from the archive?
This cannot be undone.</numerusform>
            <numerusform>Delete the %n selected members from the archive?
This cannot be undone.</numerusform>
        </translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>削除しています...</source>
        <translation>Deleting...</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のメンバーを削除しました。</source>
        <translation>
            <numerusform>Deleted %n member.</numerusform>
            <numerusform>Deleted %n members.</numerusform>
        </translation>
    </message>
    <message>
        <source>書庫を作れる形式がありません。</source>
        <translation>No format can create archives.</translation>
    </message>
    <message>
        <source>%1 は既にあります。
新しい書庫には別の名前を付けてください。</source>
        <translation>%1 already exists.
Give the new archive another name.</translation>
    </message>
    <message>
        <source>書庫をテストしています...</source>
        <translation>Testing the archive...</translation>
    </message>
    <message>
        <source>%1 に問題はありません。</source>
        <translation>%1 is fine.</translation>
    </message>
    <message>
        <source>%1 は壊れているか、読めないメンバーがあります。</source>
        <translation>%1 is damaged or has members that cannot be read.</translation>
    </message>
    <message>
        <source>操作を取り消しました。</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>書庫を変更できませんでした: %1。</source>
        <translation>The archive could not be changed: %1.</translation>
    </message>
    <message>
        <source>パスワードを表示する</source>
        <translation>Show the password</translation>
    </message>
    <message>
        <source>空なら暗号化しない</source>
        <translation>Leave empty for no encryption</translation>
    </message>
    <message>
        <source>ZipCrypto (古いソフト向け、弱い)</source>
        <translation>ZipCrypto (weak, for old programs)</translation>
    </message>
    <message>
        <source>2 つのパスワードが一致しません。</source>
        <translation>The two passwords differ.</translation>
    </message>
    <message>
        <source>&quot; と改行はパスワードに使えません。</source>
        <translation>A password cannot hold &quot; or a line break.</translation>
    </message>
    <message>
        <source>パスワード:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>もう一度:</source>
        <translation>Again:</translation>
    </message>
    <message>
        <source>暗号化:</source>
        <translation>Encryption:</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TArcroamDesktop</name>
    <message>
        <source>最近使ったファイル(&amp;R)</source>
        <translation>&amp;Recent</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TEncryptedMarkDelegate</name>
    <message>
        <source>%1
暗号化されています (開くにはパスワードが要ります)</source>
        <translation>%1
Encrypted (opening it needs the password)</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TKeyboardNavigation</name>
    <message>
        <source>戻る</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>進む</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>上のフォルダ</source>
        <translation>Parent Folder</translation>
    </message>
    <message>
        <source>再読み込み</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>名前で絞り込み</source>
        <translation>Filter by Name</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TMemberDrag</name>
    <message numerus="yes">
        <source>%n 個のファイルを書庫 %1 に追加しますか?</source>
        <translation>
            <numerusform>Add %n file to the archive %1?</numerusform>
            <numerusform>Add %n files to the archive %1?</numerusform>
        </translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>書庫として開く</source>
        <translation>Open as Archive</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TMemberEditWatch</name>
    <message>
        <source>%1 が変更されました。
書庫 %2 の中のファイルを更新しますか?</source>
        <translation>%1 has been changed.
Update it in the archive %2?</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>更新しない</source>
        <translation>Do not update</translation>
    </message>
    <message>
        <source>%1 はパスワードで保護されているため、書庫 %2 に書き戻しません (保護されずに入ってしまいます)。
変更したファイルはここにあります: %3</source>
        <translation>%1 is protected by a password, so it is not written back into the archive %2 (it would go in unprotected).
The changed file is here: %3</translation>
    </message>
    <message>
        <source>書庫 %1 はこの形式のため更新できません。
変更したファイルはここにあります: %2</source>
        <translation>The archive %1 cannot be updated in its format.
The changed file is here: %2</translation>
    </message>
    <message>
        <source>%1 を書庫に入れる準備ができませんでした。</source>
        <translation>%1 could not be prepared for the archive.</translation>
    </message>
    <message>
        <source>書庫を更新しています...</source>
        <translation>Updating the archive...</translation>
    </message>
    <message>
        <source>書庫 %1 の %2 を更新しました。</source>
        <translation>Updated %2 in the archive %1.</translation>
    </message>
    <message>
        <source>書庫を更新できませんでした: %1。</source>
        <translation>The archive could not be updated: %1.</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TNameFilter</name>
    <message>
        <source>名前で絞り込み (Ctrl+F)</source>
        <translation>Filter by name (Ctrl+F)</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TPassingNoticeBar</name>
    <message>
        <source>ファイルを表示</source>
        <translation>Show the files</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>フォルダ %1 を表示できませんでした。</source>
        <translation>The folder %1 could not be shown.</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TQuickLook</name>
    <message>
        <source>クイックルック</source>
        <translation>Quick Look</translation>
    </message>
    <message>
        <source>ファイルを選んでください。</source>
        <translation>Select a file.</translation>
    </message>
    <message>
        <source>読めませんでした: %1。</source>
        <translation>It could not be read: %1.</translation>
    </message>
    <message>
        <source>大きすぎるのでプレビューしません。</source>
        <translation>Too large to preview.</translation>
    </message>
    <message>
        <source>この種類のファイルはプレビューできません。</source>
        <translation>Files of this type cannot be previewed.</translation>
    </message>
    <message>
        <source>

(先頭の %1 KiB だけを表示しています)</source>
        <translation>

(Showing only the first %1 KiB)</translation>
    </message>
    <message>
        <source>クイックルック (%1)</source>
        <translation>Quick look (%1)</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TRecentMenu</name>
    <message>
        <source>圧縮ファイル</source>
        <translation>Archives</translation>
    </message>
    <message>
        <source>すべてのファイル</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>(なし)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>履歴を消去</source>
        <translation>Clear History</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TRowContextMenu</name>
    <message>
        <source>名前の変更(&amp;M)...</source>
        <translation>Rena&amp;me...</translation>
    </message>
    <message>
        <source>削除(&amp;D)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>開く(&amp;O)</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>アプリケーションで開く(&amp;W)...</source>
        <translation>Open &amp;With...</translation>
    </message>
    <message>
        <source>展開(&amp;E)...</source>
        <translation>&amp;Extract...</translation>
    </message>
    <message>
        <source>名前をコピー(&amp;C)</source>
        <translation>&amp;Copy Name</translation>
    </message>
    <message>
        <source>プロパティ(&amp;R)</source>
        <translation>P&amp;roperties</translation>
    </message>
    <message>
        <source>展開できませんでした: %1</source>
        <translation>Could not extract: %1</translation>
    </message>
    <message>
        <source>%1 はプログラムまたは起動用のファイルなので開きません。
展開先: %2</source>
        <translation>%1 is a program or a launcher, so it is not opened.
Extracted to: %2</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TSizeColumnDelegate</name>
    <message numerus="yes">
        <source>%Ln バイト</source>
        <translation>
            <numerusform>%Ln byte</numerusform>
            <numerusform>%Ln bytes</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 バイト</source>
        <translation>%1 bytes</translation>
    </message>
</context>
<context>
    <name>arckit::apps::TStatusSummary</name>
    <message>
        <source>%1、圧縮後 %2</source>
        <translation>%1, packed %2</translation>
    </message>
    <message>
        <source>%1、%2 (%3)</source>
        <translation>%1, %2 (%3)</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイル</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 個のフォルダ</source>
        <translation>
            <numerusform>%n folder</numerusform>
            <numerusform>%n folders</numerusform>
        </translation>
    </message>
    <message>
        <source>選択: %1</source>
        <translation>Selected: %1</translation>
    </message>
    <message>
        <source>%1 を読み込んでいます...</source>
        <translation>Loading %1...</translation>
    </message>
</context>
<context>
    <name>arckit::apps::Unit1::TForm1</name>
    <message>
        <source>開く</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>展開先</source>
        <translation>Extract To</translation>
    </message>
    <message>
        <source>開く(&amp;O)...</source>
        <translation>&amp;Open...</translation>
    </message>
    <message>
        <source>既存のファイルを開く</source>
        <translation>Open an existing file</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>アプリケーションを終了する</source>
        <translation>Quit the application</translation>
    </message>
    <message>
        <source>展開(&amp;E)...</source>
        <translation>&amp;Extract...</translation>
    </message>
    <message>
        <source>展開</source>
        <translation>Extract</translation>
    </message>
    <message>
        <source>選んだファイル (選んでいなければ書庫全体) をフォルダに展開する</source>
        <translation>Extract the selected files (the whole archive when none is selected) into a folder</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>圧縮ツリーパス</source>
        <translation>Archive path</translation>
    </message>
    <message>
        <source>ツリーにリスト表示</source>
        <translation>List in tree</translation>
    </message>
    <message>
        <source>ツリーにフォルダ表示</source>
        <translation>Folders in tree</translation>
    </message>
    <message>
        <source>リストにフォルダ表示</source>
        <translation>Folders in list</translation>
    </message>
    <message>
        <source>展開できませんでした: %1
%2</source>
        <translation>Could not extract: %1
%2</translation>
    </message>
    <message>
        <source>%1 はプログラムまたは起動用のファイルなので開きません。
展開先: %2</source>
        <translation>%1 is a program or a launcher, so it is not opened.
Extracted to: %2</translation>
    </message>
    <message>
        <source>%1 を開くアプリケーションが見つかりませんでした。
展開したファイルはここにあります:
%2</source>
        <translation>No application was found to open %1.
The extracted file is here:
%2</translation>
    </message>
    <message>
        <source>フォルダを表示</source>
        <translation>Show Folder</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>フォルダ %1 を表示できませんでした。</source>
        <translation>Could not show the folder %1.</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message numerus="yes">
        <source>何も展開しませんでした。
既にある %n 個のファイルはスキップしました。</source>
        <translation>
            <numerusform>Nothing was extracted.
%n existing file was skipped.</numerusform>
            <numerusform>Nothing was extracted.
%n existing files were skipped.</numerusform>
        </translation>
    </message>
    <message>
        <source>展開しています...</source>
        <translation>Extracting...</translation>
    </message>
    <message numerus="yes">
        <source>展開を取り消しました。
取り消すまでに %n 個のメンバーを展開しました。</source>
        <translation>
            <numerusform>Extraction cancelled.
%n member was extracted before that.</numerusform>
            <numerusform>Extraction cancelled.
%n members were extracted before that.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 個のメンバーを %1 に展開しました。</source>
        <translation>
            <numerusform>Extracted %n member to %1.</numerusform>
            <numerusform>Extracted %n members to %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>展開中に問題がありました: %1。</source>
        <translation>Extracting failed: %1.</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のメンバーまで処理しました。</source>
        <translation>
            <numerusform>%n member was processed.</numerusform>
            <numerusform>%n members were processed.</numerusform>
        </translation>
    </message>
    <message>
        <source>詳しくは「詳細」をご覧ください。</source>
        <translation>See &quot;Details&quot; for more.</translation>
    </message>
    <message numerus="yes">
        <source>既にあった %n 個のファイルを上書きしました。</source>
        <translation>
            <numerusform>%n existing file was replaced.</numerusform>
            <numerusform>%n existing files were replaced.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>既にある %n 個のファイルはスキップしました。</source>
        <translation>
            <numerusform>%n existing file was skipped.</numerusform>
            <numerusform>%n existing files were skipped.</numerusform>
        </translation>
    </message>
    <message>
        <source>書庫を開いていません。展開する書庫を開いてください。</source>
        <translation>No archive is open. Open the archive to extract from first.</translation>
    </message>
    <message numerus="yes">
        <source>%n 個のファイルを別の名前で展開しました。</source>
        <translation>
            <numerusform>Extracted %n file under another name.</numerusform>
            <numerusform>Extracted %n files under other names.</numerusform>
        </translation>
    </message>
</context>
</TS>
