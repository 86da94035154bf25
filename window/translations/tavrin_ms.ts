<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ms">
<context>
    <name>CauseTexts</name>
    <message>
        <source>No smart card readers found. Plug in the ZR60X and try again.</source>
        <translation>Tiada pembaca kad pintar dikesan. Sambungkan ZR60X dan cuba lagi.</translation>
    </message>
    <message>
        <source>Reader &quot;%1&quot; not found. Available: %2</source>
        <translation>Pembaca &quot;%1&quot; tidak dikesan. Pembaca yang tersedia: %2</translation>
    </message>
    <message>
        <source>No card in reader. Please insert a smart card.</source>
        <translation>Tiada kad dalam pembaca. Sila masukkan MyKad.</translation>
    </message>
    <message>
        <source>Another program is using the card in &quot;%1&quot;. Close that program or wait until it has finished, then try again.</source>
        <translation>Program lain sedang menggunakan kad dalam &quot;%1&quot;. Tutup program itu atau tunggu sehingga ia selesai, kemudian cuba lagi.</translation>
    </message>
    <message>
        <source>Could not connect. Insert a MyKad and try again.</source>
        <translation>Tidak dapat disambungkan. Masukkan MyKad dan cuba lagi.</translation>
    </message>
    <message>
        <source>Connection error: %1</source>
        <translation>Ralat sambungan: %1</translation>
    </message>
    <message>
        <source>Not a readable MyKad JPN application (SW=%1). Insert a MyKad contact-side down.</source>
        <translation>Kad ini bukan MyKad atau tidak dapat dibaca (SW=%1). Masukkan MyKad dengan cip menghadap ke bawah.</translation>
    </message>
    <message>
        <source>The PC/SC service is not running or not reachable. On Debian and Ubuntu: sudo systemctl start pcscd</source>
        <translation>Perkhidmatan PC/SC tidak berjalan atau tidak dapat dihubungi. Pada Debian dan Ubuntu: sudo systemctl start pcscd</translation>
    </message>
    <message>
        <source>Lost contact with the smart-card service</source>
        <translation>Hubungan dengan perkhidmatan kad pintar terputus</translation>
    </message>
    <message>
        <source>Note: SOCSO could not be read: %1</source>
        <translation>Nota: PERKESO tidak dapat dibaca: %1</translation>
    </message>
    <message>
        <source>Note: locality could not be read: %1</source>
        <translation>Nota: lokaliti tidak dapat dibaca: %1</translation>
    </message>
    <message>
        <source>The PC/SC service is not running or not reachable. Start the Windows service &quot;Smart Card&quot; (services.msc).</source>
        <translation>Perkhidmatan PC/SC tidak berjalan atau tidak dapat dihubungi. Mulakan perkhidmatan Windows &quot;Smart Card&quot; (services.msc).</translation>
    </message>
    <message>
        <source>The PC/SC service is not running or not reachable. Unplug the reader and plug it in again: macOS starts its smart-card service for a reader it sees.</source>
        <translation>Perkhidmatan PC/SC tidak berjalan atau tidak dapat dihubungi. Cabut pembaca dan pasangkannya semula: macOS memulakan perkhidmatan kad pintarnya untuk pembaca yang dikesannya.</translation>
    </message>
</context>
<context>
    <name>ClerkTexts</name>
    <message>
        <source>The card could not be read. Insert the MyKad again, chip facing down, and click Read MyKad.</source>
        <translation>Kad tidak dapat dibaca. Masukkan semula MyKad dengan cip menghadap ke bawah, dan klik Baca MyKad.</translation>
    </message>
    <message>
        <source>No card reader is connected. Connect the reader and click Refresh.</source>
        <translation>Tiada pembaca kad disambungkan. Sambungkan pembaca dan klik Muat Semula.</translation>
    </message>
    <message>
        <source>The chosen card reader is no longer connected. Click Refresh and choose a reader.</source>
        <translation>Pembaca kad yang dipilih tidak lagi disambungkan. Klik Muat Semula dan pilih pembaca.</translation>
    </message>
    <message>
        <source>There is no MyKad in the reader. Insert the MyKad and click Read MyKad.</source>
        <translation>Tiada MyKad dalam pembaca. Masukkan MyKad dan klik Baca MyKad.</translation>
    </message>
    <message>
        <source>Another program is using the card. Wait a moment and click Read MyKad again.</source>
        <translation>Program lain sedang menggunakan kad. Tunggu sebentar dan klik Baca MyKad sekali lagi.</translation>
    </message>
    <message>
        <source>The computer&apos;s card reader service is not running. Ask your IT support to start it.</source>
        <translation>Perkhidmatan pembaca kad pada komputer ini tidak berjalan. Minta sokongan IT anda memulakannya.</translation>
    </message>
    <message>
        <source>The connection to the card reader was lost during the read. Click Read MyKad again.</source>
        <translation>Sambungan kepada pembaca kad terputus semasa kad dibaca. Klik Baca MyKad sekali lagi.</translation>
    </message>
</context>
<context>
    <name>FieldValues</name>
    <message>
        <source>Male</source>
        <translation>Lelaki</translation>
    </message>
    <message>
        <source>Female</source>
        <translation>Perempuan</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Tidak diketahui</translation>
    </message>
</context>
<context>
    <name>Fields</name>
    <message>
        <source>Name</source>
        <translation>Nama</translation>
    </message>
    <message>
        <source>GMPC name</source>
        <translation>Nama (GMPC)</translation>
    </message>
    <message>
        <source>KPT name</source>
        <translation>Nama (KPT)</translation>
    </message>
    <message>
        <source>NRIC</source>
        <translation>No. Kad Pengenalan</translation>
    </message>
    <message>
        <source>Gender</source>
        <translation>Jantina</translation>
    </message>
    <message>
        <source>Old IC</source>
        <translation>No. K/P Lama</translation>
    </message>
    <message>
        <source>Date of birth</source>
        <translation>Tarikh Lahir</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>Umur</translation>
    </message>
    <message>
        <source>Birth place</source>
        <translation>Tempat Lahir</translation>
    </message>
    <message>
        <source>Date issued</source>
        <translation>Tarikh Dikeluarkan</translation>
    </message>
    <message>
        <source>Citizenship</source>
        <translation>Warganegara</translation>
    </message>
    <message>
        <source>Race</source>
        <translation>Bangsa</translation>
    </message>
    <message>
        <source>Religion</source>
        <translation>Agama</translation>
    </message>
    <message>
        <source>Address 1</source>
        <translation>Alamat 1</translation>
    </message>
    <message>
        <source>Address 2</source>
        <translation>Alamat 2</translation>
    </message>
    <message>
        <source>Address 3</source>
        <translation>Alamat 3</translation>
    </message>
    <message>
        <source>Postcode</source>
        <translation>Poskod</translation>
    </message>
    <message>
        <source>City</source>
        <translation>Bandar</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Negeri</translation>
    </message>
    <message>
        <source>SOCSO</source>
        <translation>No. PERKESO</translation>
    </message>
    <message>
        <source>Locality</source>
        <translation>Lokaliti</translation>
    </message>
</context>
<context>
    <name>Photo</name>
    <message>
        <source>damaged image data</source>
        <translation>data imej rosak</translation>
    </message>
    <message>
        <source>%1 x %2 pixels is too large</source>
        <translation>%1 x %2 piksel terlalu besar</translation>
    </message>
</context>
<context>
    <name>PrintCopy</name>
    <message>
        <source>No photo</source>
        <translation>Tiada foto</translation>
    </message>
    <message>
        <source>The photo cannot be shown on this computer.</source>
        <translation>Foto tidak dapat dipaparkan pada komputer ini.</translation>
    </message>
    <message>
        <source>No field was chosen for this copy.</source>
        <translation>Tiada maklumat dipilih untuk salinan ini.</translation>
    </message>
    <message>
        <source>MyKad details, as read from the card&apos;s chip</source>
        <translation>Maklumat MyKad, seperti yang dibaca daripada cip kad</translation>
    </message>
    <message>
        <source>A copy for the record of this counter. It is not an identity document.</source>
        <translation>Salinan untuk simpanan kaunter ini. Salinan ini bukan dokumen pengenalan diri.</translation>
    </message>
    <message>
        <source>For the purpose of: %1</source>
        <translation>Untuk tujuan: %1</translation>
    </message>
    <message>
        <source>Card read: %1</source>
        <translation>Kad dibaca: %1</translation>
    </message>
    <message>
        <source>Printed: %1</source>
        <translation>Dicetak: %1</translation>
    </message>
    <message>
        <source>Workstation: %1</source>
        <translation>Stesen kerja: %1</translation>
    </message>
    <message>
        <source>Program: %1</source>
        <translation>Perisian: %1</translation>
    </message>
    <message>
        <source>MyKad copy</source>
        <translation>Salinan MyKad</translation>
    </message>
    <message>
        <source>%1 cannot be written.</source>
        <translation>%1 tidak dapat ditulis.</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>File</source>
        <translation>Fail</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>File Folder</source>
        <translation>Folder fail</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Pemacu</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Tidak diketahui</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>Save As</source>
        <translation>Simpan sebagai</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Simpan</translation>
    </message>
    <message>
        <source>File &amp;name:</source>
        <translation>&amp;Nama fail:</translation>
    </message>
    <message>
        <source>Files of type:</source>
        <translation>Jenis fail:</translation>
    </message>
    <message>
        <source>Look in:</source>
        <translation>Simpan dalam:</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Kembali</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Ke hadapan</translation>
    </message>
    <message>
        <source>Parent Directory</source>
        <translation>Direktori induk</translation>
    </message>
    <message>
        <source>Create New Folder</source>
        <translation>Cipta folder baharu</translation>
    </message>
    <message>
        <source>List View</source>
        <translation>Paparan senarai</translation>
    </message>
    <message>
        <source>Detail View</source>
        <translation>Paparan terperinci</translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation>Bar sisi</translation>
    </message>
    <message>
        <source>List of places and bookmarks</source>
        <translation>Senarai tempat dan penanda buku</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Fail</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Folder baharu</translation>
    </message>
    <message>
        <source>&amp;New Folder</source>
        <translation>Folder &amp;baharu</translation>
    </message>
    <message>
        <source>Show &amp;hidden files</source>
        <translation>Tunjukkan fail &amp;tersembunyi</translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation>&amp;Namakan semula</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Padam</translation>
    </message>
    <message>
        <source>Are you sure you want to delete &apos;%1&apos;?</source>
        <translation>Adakah anda pasti mahu memadamkan &apos;%1&apos;?</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 sudah wujud.
Adakah anda mahu menggantikannya?</translation>
    </message>
    <message>
        <source>%1
Directory not found.
Please verify the correct directory name was given.</source>
        <translation>%1
Direktori tidak dijumpai.
Sila pastikan nama direktori yang diberikan betul.</translation>
    </message>
</context>
<context>
    <name>QFileSystemModel</name>
    <message>
        <source>Name</source>
        <translation>Nama</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Saiz</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Jenis</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Jenis</translation>
    </message>
    <message>
        <source>Date Modified</source>
        <translation>Tarikh diubah suai</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Komputer</translation>
    </message>
    <message>
        <source>My Computer</source>
        <translation>Komputer Saya</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Salin</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Pilih semua</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Po&amp;tong</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Tampal</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Padam</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Buat asal</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>Buat &amp;semula</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>Show Details...</source>
        <translation>Tunjukkan butiran...</translation>
    </message>
    <message>
        <source>Hide Details...</source>
        <translation>Sembunyikan butiran...</translation>
    </message>
</context>
<context>
    <name>QPageSetupWidget</name>
    <message>
        <source>Paper</source>
        <translation>Kertas</translation>
    </message>
    <message>
        <source>Page size:</source>
        <translation>Saiz halaman:</translation>
    </message>
    <message>
        <source>Paper source:</source>
        <translation>Sumber kertas:</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>Lebar:</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>Tinggi:</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Tersuai</translation>
    </message>
    <message>
        <source>Orientation</source>
        <translation>Orientasi</translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation>Potret</translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation>Landskap</translation>
    </message>
    <message>
        <source>Reverse portrait</source>
        <translation>Potret terbalik</translation>
    </message>
    <message>
        <source>Reverse landscape</source>
        <translation>Landskap terbalik</translation>
    </message>
    <message>
        <source>Margins</source>
        <translation>Jidar</translation>
    </message>
    <message>
        <source>top margin</source>
        <translation>jidar atas</translation>
    </message>
    <message>
        <source>left margin</source>
        <translation>jidar kiri</translation>
    </message>
    <message>
        <source>right margin</source>
        <translation>jidar kanan</translation>
    </message>
    <message>
        <source>bottom margin</source>
        <translation>jidar bawah</translation>
    </message>
    <message>
        <source>Page Layout</source>
        <translation>Susun atur halaman</translation>
    </message>
    <message>
        <source>Pages per sheet:</source>
        <translation>Halaman sehelai:</translation>
    </message>
    <message>
        <source>Page order:</source>
        <translation>Susunan halaman:</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Simpan</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Batal</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Tutup</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Buka</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ya</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Tidak</translation>
    </message>
</context>
<context>
    <name>QPrintDialog</name>
    <message>
        <source>Print</source>
        <translation>Cetak</translation>
    </message>
    <message>
        <source>&amp;Print</source>
        <translation>&amp;Cetak</translation>
    </message>
    <message>
        <source>&amp;Options &gt;&gt;</source>
        <translation>&amp;Pilihan &gt;&gt;</translation>
    </message>
    <message>
        <source>&amp;Options &lt;&lt;</source>
        <translation>&amp;Pilihan &lt;&lt;</translation>
    </message>
    <message>
        <source>Print to File (PDF)</source>
        <translation>Cetak ke Fail (PDF)</translation>
    </message>
    <message>
        <source>Print To File ...</source>
        <translation>Cetak ke Fail ...</translation>
    </message>
    <message>
        <source>Local file</source>
        <translation>Fail setempat</translation>
    </message>
    <message>
        <source>Write PDF file</source>
        <translation>Tulis fail PDF</translation>
    </message>
    <message>
        <source>All Pages</source>
        <translation>Semua halaman</translation>
    </message>
    <message>
        <source>Odd Pages</source>
        <translation>Halaman ganjil</translation>
    </message>
    <message>
        <source>Even Pages</source>
        <translation>Halaman genap</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to overwrite it?</source>
        <translation>%1 sudah wujud.
Adakah anda mahu menggantikannya?</translation>
    </message>
    <message>
        <source>%1 is a directory.
Please choose a different file name.</source>
        <translation>%1 ialah folder.
Sila pilih nama fail yang lain.</translation>
    </message>
    <message>
        <source>File %1 is not writable.
Please choose a different file name.</source>
        <translation>Fail %1 tidak boleh ditulis.
Sila pilih nama fail yang lain.</translation>
    </message>
</context>
<context>
    <name>QPrintPropertiesDialog</name>
    <message>
        <source>Printer Properties</source>
        <translation>Sifat pencetak</translation>
    </message>
    <message>
        <source>Job Options</source>
        <translation>Pilihan kerja cetak</translation>
    </message>
</context>
<context>
    <name>QPrintPropertiesWidget</name>
    <message>
        <source>Page</source>
        <translation>Halaman</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Lanjutan</translation>
    </message>
</context>
<context>
    <name>QPrintSettingsOutput</name>
    <message>
        <source>Copies</source>
        <translation>Salinan</translation>
    </message>
    <message>
        <source>Copies:</source>
        <translation>Bilangan salinan:</translation>
    </message>
    <message>
        <source>Collate</source>
        <translation>Susun ikut set</translation>
    </message>
    <message>
        <source>Reverse</source>
        <translation>Susunan terbalik</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Pilihan</translation>
    </message>
    <message>
        <source>Color Mode</source>
        <translation>Mod warna</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Warna</translation>
    </message>
    <message>
        <source>Grayscale</source>
        <translation>Skala kelabu</translation>
    </message>
    <message>
        <source>Double Sided Printing</source>
        <translation>Cetakan dua muka</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Tidak</translation>
    </message>
    <message>
        <source>Long side binding</source>
        <translation>Jilid pada sisi panjang</translation>
    </message>
    <message>
        <source>Short side binding</source>
        <translation>Jilid pada sisi pendek</translation>
    </message>
    <message>
        <source>Page Set:</source>
        <translation>Set halaman:</translation>
    </message>
    <message>
        <source>Output Settings</source>
        <translation>Tetapan output</translation>
    </message>
</context>
<context>
    <name>QPrintWidget</name>
    <message>
        <source>Printer</source>
        <translation>Pencetak</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Nama:</translation>
    </message>
    <message>
        <source>P&amp;roperties</source>
        <translation>&amp;Sifat</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Lokasi:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Jenis:</translation>
    </message>
    <message>
        <source>Output &amp;file:</source>
        <translation>&amp;Fail output:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Pratonton</translation>
    </message>
</context>
<context>
    <name>WindowHints</name>
    <message>
        <source>The read failed for an unknown reason.</source>
        <translation>Kad gagal dibaca atas sebab yang tidak diketahui.</translation>
    </message>
</context>
<context>
    <name>tavrin::CopyPrinter</name>
    <message>
        <source>Print a copy</source>
        <translation>Cetak salinan</translation>
    </message>
    <message>
        <source>The card&apos;s details are no longer shown, so nothing was printed.</source>
        <translation>Maklumat kad tidak lagi dipaparkan, jadi tiada apa-apa yang dicetak.</translation>
    </message>
    <message>
        <source>MyKad copy</source>
        <translation>Salinan MyKad</translation>
    </message>
    <message>
        <source>The copy could not be printed. Check the printer and try again.</source>
        <translation>Salinan tidak dapat dicetak. Periksa pencetak dan cuba lagi.</translation>
    </message>
</context>
<context>
    <name>tavrin::DiagnoseDialog</name>
    <message>
        <source>Diagnostics report</source>
        <translation>Laporan diagnostik</translation>
    </message>
    <message>
        <source>Gathering the diagnostics report...</source>
        <translation>Laporan diagnostik sedang dikumpul...</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Salin</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Tutup</translation>
    </message>
</context>
<context>
    <name>tavrin::PrintChoiceDialog</name>
    <message>
        <source>Print a copy</source>
        <translation>Cetak salinan</translation>
    </message>
    <message>
        <source>Tick only the details this counter needs. The choice is kept for the next copy.</source>
        <translation>Tandakan hanya maklumat yang diperlukan oleh kaunter ini. Pilihan ini disimpan untuk salinan seterusnya.</translation>
    </message>
    <message>
        <source>Tick &amp;all</source>
        <translation>Tandakan &amp;semua</translation>
    </message>
    <message>
        <source>&amp;Untick all</source>
        <translation>&amp;Nyahtanda semua</translation>
    </message>
    <message>
        <source>Pu&amp;rpose (optional):</source>
        <translation>&amp;Tujuan (pilihan):</translation>
    </message>
    <message>
        <source>e.g. opening a savings account</source>
        <translation>cth. membuka akaun simpanan</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>&amp;Cetak...</translation>
    </message>
</context>
<context>
    <name>tavrin::ReadController</name>
    <message>
        <source>Insert a MyKad and click Read MyKad.</source>
        <translation>Masukkan MyKad dan klik Baca MyKad.</translation>
    </message>
    <message>
        <source>No photo</source>
        <translation>Tiada foto</translation>
    </message>
    <message numerus="yes">
        <source>%n reader(s) found. Insert a MyKad and click Read MyKad.</source>
        <translation>
            <numerusform>%n pembaca dikesan. Masukkan MyKad dan klik Baca MyKad.</numerusform>
        </translation>
    </message>
    <message>
        <source>No readers found. Check the ZR60X USB connection.</source>
        <translation>Tiada pembaca dikesan. Periksa sambungan USB ZR60X.</translation>
    </message>
    <message>
        <source>No Readers Found</source>
        <translation>Tiada pembaca dikesan</translation>
    </message>
    <message>
        <source>No smart card readers found.

Connect the ZR60X and click Refresh.</source>
        <translation>Tiada pembaca kad pintar dikesan.

Sambungkan ZR60X dan klik Muat Semula.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ralat</translation>
    </message>
    <message>
        <source>Please select a reader first.</source>
        <translation>Sila pilih pembaca dahulu.</translation>
    </message>
    <message>
        <source>Reading MyKad... keep the card still.</source>
        <translation>MyKad sedang dibaca... jangan keluarkan kad.</translation>
    </message>
    <message>
        <source>Read OK — %1.</source>
        <translation>Kad berjaya dibaca — %1.</translation>
    </message>
    <message>
        <source>no NRIC</source>
        <translation>tiada No. Kad Pengenalan</translation>
    </message>
    <message>
        <source> Photo is in memory; install %1 to preview.</source>
        <translation> Foto ada dalam memori; pasang %1 untuk melihatnya.</translation>
    </message>
    <message>
        <source>The card was read but could not be shown: %1</source>
        <translation>Kad telah dibaca tetapi tidak dapat dipaparkan: %1</translation>
    </message>
    <message>
        <source>Read failed</source>
        <translation>Gagal membaca kad</translation>
    </message>
    <message>
        <source>Card removed. Insert a MyKad.</source>
        <translation>Kad telah dikeluarkan. Masukkan MyKad.</translation>
    </message>
    <message>
        <source>Photo read
(install %1
to preview)</source>
        <translation>Foto telah dibaca
(pasang %1
untuk melihatnya)</translation>
    </message>
    <message>
        <source>Photo read
(cannot preview:
%1)</source>
        <translation>Foto telah dibaca
(tidak dapat dipaparkan:
%1)</translation>
    </message>
    <message>
        <source>Save Photo</source>
        <translation>Simpan foto</translation>
    </message>
    <message>
        <source>Read a MyKad with a photo first.</source>
        <translation>Baca MyKad yang mempunyai foto dahulu.</translation>
    </message>
    <message>
        <source>Photo saved: %1</source>
        <translation>Foto disimpan: %1</translation>
    </message>
</context>
<context>
    <name>tavrin::TavrinUI</name>
    <message>
        <source>Smart Card Reader</source>
        <translation>Pembaca kad pintar</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>Foto</translation>
    </message>
    <message>
        <source>No photo</source>
        <translation>Tiada foto</translation>
    </message>
    <message>
        <source>JPN data</source>
        <translation>Data JPN</translation>
    </message>
    <message>
        <source>Save MyKad photo</source>
        <translation>Simpan foto MyKad</translation>
    </message>
    <message>
        <source>JPEG (*.jpg)</source>
        <translation>JPEG (*.jpg)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Semua fail (*.*)</translation>
    </message>
    <message>
        <source>Photo of the card holder</source>
        <translation>Foto pemegang kad</translation>
    </message>
    <message>
        <source>&amp;Language:</source>
        <translation>B&amp;ahasa:</translation>
    </message>
    <message>
        <source>Select rea&amp;der:</source>
        <translation>Pilih &amp;pembaca:</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>M&amp;uat Semula</translation>
    </message>
    <message>
        <source>Read &amp;MyKad</source>
        <translation>&amp;Baca MyKad</translation>
    </message>
    <message>
        <source>&amp;Save Photo...</source>
        <translation>&amp;Simpan Foto...</translation>
    </message>
    <message>
        <source>&amp;Print Copy...</source>
        <translation>&amp;Cetak Salinan...</translation>
    </message>
</context>
</TS>
