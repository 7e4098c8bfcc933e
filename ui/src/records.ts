// The records exchanged with the conversion command, in their JSON forms.

export type OverwriteMode = 'Skip' | 'NewName' | 'Overwrite';

export interface ConversionOptions {
  input_folder: string;
  output_folder: string;
  quality: number;
  overwrite_mode: OverwriteMode;
}

export interface ConversionProgress {
  total: number;
  completed: number;
  current_file: string;
  errors: string[];
}

export interface ConversionResult {
  success: boolean;
  total_files: number;
  converted: number;
  skipped: number;
  errors: string[];
}
