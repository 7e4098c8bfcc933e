// One folder row: a typed path or one picked with the native dialog.

interface Props {
  id: string;
  label: string;
  value: string;
  disabled: boolean;
  onChange(text: string): void;
  onPick(): void;
}

export function FolderField({ id, label, value, disabled, onChange, onPick }: Props) {
  return (
    <div className="folder-section">
      <label htmlFor={id}>{label}</label>
      <div className="folder-input">
        <input
          id={id}
          type="text"
          value={value}
          placeholder="フォルダパスを入力または選択してください"
          disabled={disabled}
          onChange={(event) => onChange(event.target.value)}
        />
        <button type="button" disabled={disabled} onClick={onPick}>
          選択
        </button>
      </div>
    </div>
  );
}
