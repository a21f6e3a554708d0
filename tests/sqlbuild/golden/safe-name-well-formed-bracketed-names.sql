SELECT 
  #t@1$.[a]]b]
FROM 
  [my db].dbo.[a.b] #t@1$