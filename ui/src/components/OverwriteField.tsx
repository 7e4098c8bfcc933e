// What to do with an output file that already exists.
import type { OverwriteMode } from '../records';

const CHOICES: ReadonlyArray<readonly [OverwriteMode, string]> = [
  ['Skip', 'スキップ'],
  ['NewName', '新しい名前'],
  ['Overwrite', '上書き'],
];

interface Props {
  value: OverwriteMode;
  disabled: boolean;
  onChange(mode: OverwriteMode): void;
}

export function OverwriteField({ value, disabled, onChange }: Props) {
  return (
    <div className="overwrite-section">
      <label>既存ファイルの処理:</label>
      <div className="radio-group">
        {CHOICES.map(([mode, text]) => (
          <label key={mode}>
            <input
              type="radio"
              name="overwrite-mode"
              value={mode}
              checked={value === mode}
              disabled={disabled}
              onChange={() => onChange(mode)}
            />
            {text}
          </label>
        ))}
      </div>
    </div>
  );
}
