// The converter view: folders, quality, overwrite policy, start button and the batch's progress.
import { FolderField } from './components/FolderField';
import { OverwriteField } from './components/OverwriteField';
import { ProgressCard } from './components/ProgressCard';
import { QualityField } from './components/QualityField';
import { useConverter } from './use_converter';

export function App() {
  const c = useConverter();
  const canStart = !c.converting && c.inputFolder !== '' && c.outputFolder !== '';
  const showProgress = c.progress !== null || c.result !== null || c.log.length > 0;

  return (
    <main className="container">
      <h1>HEIC → JPG 変換ツール</h1>
      <div className="settings">
        <FolderField
          id="input-folder"
          label="入力フォルダ:"
          value={c.inputFolder}
          disabled={c.converting}
          onChange={c.setInputFolder}
          onPick={() => void c.pickInputFolder()}
        />
        <FolderField
          id="output-folder"
          label="出力フォルダ:"
          value={c.outputFolder}
          disabled={c.converting}
          onChange={c.setOutputFolder}
          onPick={() => void c.pickOutputFolder()}
        />
        <QualityField value={c.quality} disabled={c.converting} onChange={c.setQuality} />
        <OverwriteField value={c.overwriteMode} disabled={c.converting} onChange={c.setOverwriteMode} />
        <button
          type="button"
          className="convert-button"
          disabled={!canStart}
          onClick={() => void c.start()}
        >
          {c.converting ? '変換中...' : '変換開始'}
        </button>
      </div>
      {showProgress && (
        <ProgressCard converting={c.converting} progress={c.progress} result={c.result} log={c.log} />
      )}
    </main>
  );
}
